#pragma once
// The pass that BumpFrame (first bump part) and BumpLightWrapped (greetings part) share: each
// pixel's slope in a 320 x 200 relief picks its value from a 256 x 256 light map.
//
// For pixel p = 320y + x with neighbours taken at p - 1, p + 1, p - 320, p + 320 (16-bit
// offsets, wrapping inside the segment), and H the relief's bytes:
//   nx = (floor((H[p-1] - H[p+1]) / 2) + 127) mod 256, ny likewise with H[p-320] - H[p+320];
//   u = x + 1 - columnOffset + nx, v = y - rowOffset + ny, as 16-bit integers;
//   out[p] = map[256 (u mod 256) + v] when v is in 0..255 and, unless the columns wrap, u too;
//   otherwise 0.
// Here 16-bit arithmetic is the rule, not a risk: u and v are computed as uint16_t, so a value
// that is negative as a signed 16-bit number is 32,768 or more and fails the range test.
#include <cstdint>

#include "base/screen.h"
#include "parts/building_blocks.h"
#include "parts/vector_loops.h"

namespace bump {

// One slope component: (floor(d / 2) + 127) mod 256 for the signed difference d of two bytes
// (>> on a negative int is the floor in C++20).
inline uint16_t Slope(int d) {
    return uint16_t(((d >> 1) + 127) & 0xFF);
}

template <bool kWrapColumns>
inline uint8_t Lookup(const uint8_t* map, uint16_t u, uint16_t v) {
    const bool lit = kWrapColumns ? v < 256 : (u | v) < 256;
    // The index stays inside the map's segment whatever u and v are; it is used only when lit.
    const uint8_t value = map[uint16_t((u << 8) | (v & 0xFF))];
    return lit ? value : 0;
}

// The whole picture. Row 0 (whose upper neighbours wrap to the end of the segment, and whose
// first pixel's left neighbour is offset 65,535) goes through 16-bit offsets; in rows 1..199
// every neighbour lies at p - 320 >= 0 .. p + 320 <= 64,319 and plain pointers serve.
template <bool kWrapColumns>
void Pass(int16_t columnOffset, int16_t rowOffset, const uint8_t* height, uint8_t* out,
          const uint8_t* map) {
    const uint16_t uBase = uint16_t(1 - columnOffset);
    for (int x = 0; x < kScreenWidth; ++x) {
        const uint16_t p = uint16_t(x);
        const int dx = height[uint16_t(p - 1)] - height[uint16_t(p + 1)];
        const int dy = height[uint16_t(p - kScreenWidth)] - height[uint16_t(p + kScreenWidth)];
        const uint16_t u = uint16_t(uBase + x + Slope(dx));
        const uint16_t v = uint16_t(-rowOffset + Slope(dy));
        out[p] = Lookup<kWrapColumns>(map, u, v);
    }
    if (UseAvx2()) {
        // The parts' map is nearly always the light map itself: then its values are computed
        // (an exact shortcut, checked over all 64 KB every call) instead of gathered.
        const int shift = LightMapShift(map);
        if (shift >= 0) {
            avx2::LightMapRows(kWrapColumns, columnOffset, rowOffset, height, out, shift);
        } else {
            avx2::BumpRows(kWrapColumns, columnOffset, rowOffset, height, out, map);
        }
        return;
    }
    for (int y = 1; y < kScreenHeight; ++y) {
        const uint8_t* h = height + y * kScreenWidth;
        uint8_t* o = out + y * kScreenWidth;
        const uint16_t vBase = uint16_t(y - rowOffset);
        for (int x = 0; x < kScreenWidth; ++x) {
            const uint16_t u = uint16_t(uBase + x + Slope(h[x - 1] - h[x + 1]));
            const uint16_t v = uint16_t(vBase + Slope(h[x - kScreenWidth] - h[x + kScreenWidth]));
            o[x] = Lookup<kWrapColumns>(map, u, v);
        }
    }
}

}  // namespace bump
