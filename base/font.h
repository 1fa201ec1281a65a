#pragma once
// The bitmap font writer: capital letters from fontGlyphs written into the high-nibble layer of
// a 320-byte-wide picture, over whatever its low nibble holds, dimmed by a shift for fades.
#include <cstdint>
#include <string_view>

// Draws the glyph of ch with its top-left pixel at (x, y) into the picture at segment seg: each
// glyph level shifted right by `shift` that is not 0 replaces the high nibble of its pixel.
// A space, and any character without a glyph (outside "A".."Z"), draws nothing. No clipping:
// offsets wrap inside the segment.
void DrawGlyph(uint16_t x, uint16_t y, uint16_t ch, uint16_t shift, uint16_t seg);
// Character i of text (counting from 1) goes to x + 16 i: the first starts 16 pixels right of x.
void DrawText(uint16_t x, uint16_t y, uint16_t shift, std::string_view text, uint16_t seg);
