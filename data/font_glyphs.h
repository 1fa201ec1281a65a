#pragma once
// The show's font: 26 glyphs for "A".."Z" in alphabetical order, 128 bytes each. A glyph is 16
// rows of 8 bytes, top row first; each byte holds two pixels, the low nibble the left one. A
// pixel is a level 0..15 (0 transparent); levels 1 and 2 do not occur. Built by tools/makefont
// from data/font.txt.
#include <cstdint>

inline constexpr int kFontGlyphsBytes = 26 * 128;
extern const uint8_t fontGlyphs[kFontGlyphsBytes];
