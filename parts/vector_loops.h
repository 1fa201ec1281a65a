#pragma once
// The heaviest inner loops of the 2D parts in a form for processors with AVX2, whose gather
// instruction fetches eight table bytes at once and whose byte shuffle turns a row around. Each
// gives exactly the bytes of the portable loop it stands in for (the parts' tests run both
// against the plain reference), and each part calls it only when UseAvx2() says so.
//
// A gather fetches four bytes at each offset and keeps the first, so a look-up at offset
// 65,535 of a segment also reads the three bytes after the segment; the machine's memory has
// 64 KB beyond its last segment, so they always exist, and they are never used.
#include <cstdint>

// Whether the processor has AVX2 and the loops may use it. Tests switch it off to run the
// portable loops on the same processor.
bool UseAvx2();
void AllowAvx2(bool allowed);

namespace avx2 {

// Rows 1..199 of the bump pass (bump_lighting.h), where every neighbour lies inside the
// picture's own 64,000 + 320 bytes.
void BumpRows(bool wrapColumns, int16_t columnOffset, int16_t rowOffset, const uint8_t* height,
              uint8_t* out, const uint8_t* map);
// The same rows when the map is lightMap shifted left by `shift` (0 or 4): each value is
// computed, floor(min(u, 255 - u) x min(v, 255 - v) / 1024) << shift, not looked up.
void LightMapRows(bool wrapColumns, int16_t columnOffset, int16_t rowOffset, const uint8_t* height,
                  uint8_t* out, int shift);
// DisplaceImage (second bump part).
void DisplaceImage(const uint8_t* src, uint8_t* dst, const uint8_t* table);
// TunnelMerge (greetings part).
void TunnelMerge(const uint8_t* picture, uint8_t* layers, const uint8_t* table);
// CombineRotated (first bump part); src and dst are different buffers.
void CombineRotated(const uint8_t* src, uint8_t* dst);
// SaturatingAdd (first bump part).
void SaturatingAdd(const uint8_t* src, uint8_t* dst);

}  // namespace avx2
