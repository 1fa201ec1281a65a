#pragma once
// The triangle and sprite fillers and the two drawing routines that walk the sorted face list
// from its farthest entry to its nearest.
//
// One family: scan conversion of a triangle, or of an axis-aligned rectangle for a sprite, with
// 8-bit-fraction fixed-point stepping (edges in signed 32 bits, spans in wrapping 16-bit
// accumulators of which the high byte is used), clipped to the 320 x 200 screen per row and per
// pixel, and one pixel rule each:
//   FillTriangleLit     texel column s, row t, intensity  ((texel + intensity) mod 256) >> 1
//   FillTriangleNibble  texel column u, row v              ((target & F0h) + texel) mod 256
//   DrawSpriteBlend     sprite texels 0..64 both ways      ((target + texel) mod 256) >> 1
//   DrawSpriteNibble    sprite texels 0..64 both ways      ((target & F0h) + texel) mod 256
// A triangle writes every texel, 0 included; a sprite skips texel 0.
// Targets are 320 x 200 pictures (pixel (x, y) at 320y + x), texture pages 256 x 256 (texel
// (c, r) at 256r + c, both modulo 256), sprite pages rows of 256 texels.
#include <cstdint>

struct LitCorner {
    int16_t x, y;       // screen pixel
    int16_t s, t;       // texel column and row
    int16_t intensity;  // 0..63
};
struct MappedCorner {
    int16_t x, y;  // screen pixel
    int16_t u, v;  // texel column and row
};

// Draws the list with FillTriangleNibble (texture coordinates from mapCoords: an environment
// map) and DrawSpriteNibble (spriteTexture). Arguments are segments.
void DrawObjectMapped(uint16_t target, uint16_t texture);
// Draws the list into drawTarget with FillTriangleLit (drawTexture at texCoords, lit through
// mapCoords by lightVector) and DrawSpriteBlend (spriteTexture).
void DrawObjectShaded();

// The four fills in their fast form (fast_fillers.h), which gives exactly the pixels of the
// step-by-step references below.
void FillTriangleLit(LitCorner c0, LitCorner c1, LitCorner c2, const uint8_t* texture,
                     uint8_t* target);
void FillTriangleNibble(MappedCorner c0, MappedCorner c1, MappedCorner c2, const uint8_t* texture,
                        uint8_t* target);
// (x1, y1) the upper-left corner, (x2, y2) the lower-right one; both are painted.
void DrawSpriteBlend(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                     const uint8_t* sprite);
void DrawSpriteNibble(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                      const uint8_t* sprite);

// The light intensity of a corner: the mapping coordinate's dot product with the light at
// length 256, divided by 1024 and limited to 0..63.
int16_t CornerIntensity(const int16_t light[3], int16_t u, int16_t v, int16_t w);

// The triangle fills step by step, row by row and pixel by pixel: the reference the fast fills
// are tested against.
void FillTriangleLitReference(LitCorner c0, LitCorner c1, LitCorner c2, const uint8_t* texture,
                              uint8_t* target);
void FillTriangleNibbleReference(MappedCorner c0, MappedCorner c1, MappedCorner c2,
                                 const uint8_t* texture, uint8_t* target);

// The sprite fill as the steps state it, pixel by pixel over the whole rectangle, the clipped
// part included: the reference the fast fills are tested against.
void DrawSpriteBlendReference(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                              const uint8_t* sprite);
void DrawSpriteNibbleReference(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                               const uint8_t* sprite);
