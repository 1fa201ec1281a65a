#pragma once
// The show's font from its source: 26 capitals drawn as boxes and round-pen strokes on a
// 16 x 16 cell (data/font.txt), rasterised with anti-aliasing into the glyph format the font
// writer reads: 16 rows of 8 bytes, two pixels a byte (low nibble = left), levels 0 and 3..15.
//
// Bounds on a glyph's work: an arc turns at most 360 degrees, and a glyph has at most 256 parts
// (boxes, strokes, an arc's strokes one every 3 degrees, polygon corners); a line beyond them is
// refused with a message naming it.
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

inline constexpr int kFontGlyphCount = 26;
inline constexpr int kFontGlyphBytes = 128;

// Parses the source and rasterises every glyph into `glyphs` (26 x 128 bytes, "A" first).
// false with a message naming the line when the source is not well formed.
bool BuildFontGlyphs(const std::string& source, std::vector<uint8_t>& glyphs, std::string& error);

// The glyph levels 0..15 of one glyph, row by row (256 values), unpacked from the format.
std::vector<uint8_t> GlyphLevels(const std::vector<uint8_t>& glyphs, int index);

// The C++ source that defines fontGlyphs with these bytes (data/font_glyphs.cpp).
std::string FontGlyphsSource(const std::vector<uint8_t>& glyphs);

}  // namespace tools
