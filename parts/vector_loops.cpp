#include "parts/vector_loops.h"

// Highway compiles vector_loops-inl.h once for each instruction set it targets on this
// processor family (for x86-64: one-lane code for the baseline, SSSE3, SSE4, AVX2 and AVX-512)
// and, where there is only one (WebAssembly's SIMD128), as plain static code.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "parts/vector_loops-inl.h"
#include <hwy/foreach_target.h>
// clang-format off: the file of the last target must come after Highway's choice of it.
#include <hwy/highway.h>

#include "parts/vector_loops-inl.h"
// clang-format on

#if HWY_ONCE

#include "base/screen.h"
#include "parts/building_blocks.h"

namespace fast {

// One table per loop of its forms, one per instruction set; HWY_DYNAMIC_DISPATCH calls the one
// Highway has chosen for the processor.
HWY_EXPORT(BumpRows);
HWY_EXPORT(DisplaceImage);
HWY_EXPORT(TunnelMerge);
HWY_EXPORT(CombineRotated);
HWY_EXPORT(SaturatingAdd);
HWY_EXPORT(BlendWithScreen);
HWY_EXPORT(AddGlyph);

void BumpPass(bool wrapColumns, int16_t columnOffset, int16_t rowOffset, const uint8_t* height,
              uint8_t* out, const uint8_t* map) {
    // Row 0, whose upper neighbours wrap to the end of the segment and whose first pixel's left
    // neighbour is the segment's last byte, pixel by pixel through 16-bit offsets (u and v are
    // uint16_t, so a value negative as a signed 16-bit number fails the range test).
    auto slope = [](int d) { return uint16_t(((d >> 1) + 127) & 0xFF); };
    for (int x = 0; x < kScreenWidth; ++x) {
        const uint16_t p = uint16_t(x);
        const int dx = height[uint16_t(p - 1)] - height[uint16_t(p + 1)];
        const int dy = height[uint16_t(p - kScreenWidth)] - height[uint16_t(p + kScreenWidth)];
        const uint16_t u = uint16_t(1 - columnOffset + x + slope(dx));
        const uint16_t v = uint16_t(-rowOffset + slope(dy));
        const bool lit = wrapColumns ? v < 256 : (u | v) < 256;
        out[p] = lit ? map[uint16_t((u << 8) | (v & 0xFF))] : 0;
    }
    // The parts' map is nearly always the light map itself: then its values are computed (an
    // exact shortcut, checked over all 64 KB every call) instead of looked up.
    HWY_DYNAMIC_DISPATCH(BumpRows)
    (wrapColumns, columnOffset, rowOffset, height, out, map, LightMapShift(map));
}

void DisplaceImage(const uint8_t* src, uint8_t* dst, const uint8_t* table) {
    HWY_DYNAMIC_DISPATCH(DisplaceImage)(src, dst, table);
}

void TunnelMerge(const uint8_t* picture, uint8_t* layers, const uint8_t* table) {
    HWY_DYNAMIC_DISPATCH(TunnelMerge)(picture, layers, table);
}

void CombineRotated(const uint8_t* src, uint8_t* dst) {
    HWY_DYNAMIC_DISPATCH(CombineRotated)(src, dst);
}

void SaturatingAdd(const uint8_t* src, uint8_t* dst) {
    HWY_DYNAMIC_DISPATCH(SaturatingAdd)(src, dst);
}

void BlendWithScreen(const uint8_t* frame, uint8_t* dst, const uint8_t* screen) {
    HWY_DYNAMIC_DISPATCH(BlendWithScreen)(frame, dst, screen);
}

void AddGlyph(const uint8_t* glyph, uint8_t* pixels) {
    HWY_DYNAMIC_DISPATCH(AddGlyph)(glyph, pixels);
}

}  // namespace fast

#endif  // HWY_ONCE
