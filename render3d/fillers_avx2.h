#pragma once
// The triangle and sprite fillers in a form for processors with AVX2. Each gives exactly the
// pixels of the plain routine it stands in for (fillers.h; the renderer's tests hold both to the
// same bytes over dense sweeps), and fillers.cpp calls it only when FillersUseAvx2() says so.
//
// A triangle is drawn in two passes. The first walks the edges row by row in 32-bit vector
// lanes (x, s, t, intensity) and turns each visible row into blocks of up to 16 pixels: the
// texel offsets and the intensities of the block's pixels and where the block goes. The second
// fetches the texels of each block and writes its pixels with one 16-byte store. The divisions
// of the row gradients become a multiplication by a reciprocal (TruncatingQuotients).
//
// A block or sprite row reads and rewrites, unchanged, up to 15 bytes after its last pixel; a
// target is a picture at the start of a 64 KB buffer, so those bytes lie inside the buffer. The
// target must not overlap the texture page or the sprite page.
#include <cstdint>

#include "render3d/fillers.h"

// Whether the processor has AVX2 and the fillers may use it. Tests switch it off to run the
// plain fills on the same processor.
bool FillersUseAvx2();
void AllowFillersAvx2(bool allowed);

namespace avx2 {

void FillTriangleLit(LitCorner c0, LitCorner c1, LitCorner c2, const uint8_t* texture,
                     uint8_t* target);
void FillTriangleNibble(MappedCorner c0, MappedCorner c1, MappedCorner c2, const uint8_t* texture,
                        uint8_t* target);
void DrawSpriteBlend(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                     const uint8_t* sprite);
void DrawSpriteNibble(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                      const uint8_t* sprite);

// out[i] = in[i] / divisor truncated toward zero, for divisor >= 1: the quotients of the edge
// and row gradients as the fillers compute them.
void TruncatingQuotients(const int32_t in[4], int32_t divisor, int32_t out[4]);

}  // namespace avx2
