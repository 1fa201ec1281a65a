// The first bump part: a relief of concentric rings, the sum of a fixed and a circling window
// of ringPicture, lit by a wandering light spot; the lit picture goes to the screen twice, as
// it is in the low nibble and turned by 180 degrees in the high nibble. Mode 1 fades in and out
// with the two layers added; mode 2 cross-fades between them at full brightness.
#include "parts/first_bump_part.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

#include "base/globals.h"
#include "base/palette.h"
#include "base/screen.h"
#include "base/tick_clock.h"
#include "base/timeline.h"
#include "parts/building_blocks.h"
#include "parts/parts.h"
#include "parts/vector_loops.h"
#include "platform/pc.h"
#include "xms/xms.h"

int16_t spotRow[256];
int16_t spotColumn[256];
int16_t ringRow[256];
int16_t ringColumn[256];
uint8_t crossFade[256];

namespace {

constexpr uint8_t kEndSync = 4;
// Mode 1's fades: in over ticks 0..63 (scale t), out over 651..713 (scale 714 - t).
constexpr int32_t kFadeInEnd = 64;
constexpr int32_t kFadeOutFrom = 650, kFadeOutEnd = 714;

}  // namespace

void ResetFirstBumpState() {
    std::fill(std::begin(spotRow), std::end(spotRow), int16_t(0));
    std::fill(std::begin(spotColumn), std::end(spotColumn), int16_t(0));
    std::fill(std::begin(ringRow), std::end(ringRow), int16_t(0));
    std::fill(std::begin(ringColumn), std::end(ringColumn), int16_t(0));
    std::fill(std::begin(crossFade), std::end(crossFade), uint8_t(0));
}

void FillFirstBumpTables() {
    constexpr double pi = std::numbers::pi;
    for (int k = 0; k < 256; ++k) {
        spotRow[k] = int16_t(RoundHalfAway(100 + 50 * std::sin(pi * k / 16)));
        spotColumn[k] = int16_t(RoundHalfAway(160 + 80 * std::cos(pi * k / 32)));
        ringRow[k] = int16_t(RoundHalfAway(25 + 25 * std::sin(pi * k / 64)));
        ringColumn[k] = int16_t(RoundHalfAway(25 + 25 * std::cos(pi * k / 64)));
        crossFade[k] = uint8_t(32 - RoundHalfAway(16 + 16 * std::cos(pi * k / 128)));
    }
}

// --- the relief and its lighting -------------------------------------------------------------

void SaturatingAddReference(uint16_t srcSeg, uint16_t dstSeg) {
    const uint8_t* src = pc::Seg(srcSeg);
    uint8_t* dst = pc::Seg(dstSeg);
    for (uint32_t i = 0; i < kPictureBytes; ++i) dst[i] = uint8_t(std::min(255, src[i] + dst[i]));
}

void SaturatingAdd(uint16_t srcSeg, uint16_t dstSeg) {
    fast::SaturatingAdd(pc::Seg(srcSeg), pc::Seg(dstSeg));
}

void BumpFrameReference(int16_t lightColumn, int16_t lightRow, uint16_t heightSeg, uint16_t outSeg,
                        uint16_t mapSeg) {
    const uint8_t* height = pc::Seg(heightSeg);
    uint8_t* out = pc::Seg(outSeg);
    const uint8_t* map = pc::Seg(mapSeg);
    auto floorHalf = [](int d) { return d >= 0 ? d / 2 : -((1 - d) / 2); };
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            const uint16_t p = uint16_t(kScreenWidth * y + x);
            const int dx = height[uint16_t(p - 1)] - height[uint16_t(p + 1)];
            const int dy = height[uint16_t(p - kScreenWidth)] - height[uint16_t(p + kScreenWidth)];
            const int nx = (floorHalf(dx) + 127 + 256) % 256;  // -1 becomes 255
            const int ny = (floorHalf(dy) + 127 + 256) % 256;
            const int16_t u = int16_t(x + 1 - lightColumn + nx);
            const int16_t v = int16_t(y - lightRow + ny);
            if (0 <= u && u <= 255 && 0 <= v && v <= 255) {
                out[p] = map[256 * u + v];
            } else {
                out[p] = 0;
            }
        }
    }
}

void BumpFrame(int16_t lightColumn, int16_t lightRow, uint16_t heightSeg, uint16_t outSeg,
               uint16_t mapSeg) {
    fast::BumpPass(false, lightColumn, lightRow, pc::Seg(heightSeg), pc::Seg(outSeg),
                   pc::Seg(mapSeg));
}

// --- the two layers on the screen ------------------------------------------------------------

void CombineRotatedReference(uint16_t srcSeg, uint16_t dstSeg) {
    const uint8_t* src = pc::Seg(srcSeg);
    uint8_t* dst = pc::Seg(dstSeg);
    for (int r = 0; r < 192; ++r) {
        for (int c = 0; c < 318; ++c) {
            dst[kScreenWidth * (3 + r) + 1 + c] = uint8_t(
                src[kScreenWidth * (5 + r) + c] + 16 * src[kScreenWidth * (195 - r) + 318 - c]);
        }
    }
}

void CombineRotated(uint16_t srcSeg, uint16_t dstSeg) {
    fast::CombineRotated(pc::Seg(srcSeg), pc::Seg(dstSeg));
}

int FirstBumpFade(int32_t t) {
    if (t < kFadeInEnd) return t;
    if (kFadeOutFrom < t && t < kFadeOutEnd) return kFadeOutEnd - t;
    return -1;
}

// --- the part --------------------------------------------------------------------------------

void FirstBumpSetUp(uint8_t mode) {
    std::memset(pc::Seg(kScreenSeg), 0, kPictureBytes);

    // The turned copy (high nibble) gets the first gradient, the direct copy the second.
    if (mode == 1) {
        BuildGradientPalette(0, 0, 0, 65, 50, 45);
        CopyGradientToTarget();
        BuildGradientPalette(0, 0, 0, 70, 50, 35);
    } else {
        BuildGradientPalette(0, 0, 0, 35, 50, 70);
        CopyGradientToTarget();
        BuildGradientPalette(0, 0, 0, 75, 50, 45);
    }
    DoublePalettes();

    FillFirstBumpTables();
    XmsGetWindow(xmsHandle[0], 0, 0, bufSeg[0], kPictureBytes);
    WriteLightMap(bufSeg[2]);
}

void FirstBumpDraw(int32_t t) {
    const uint8_t k = uint8_t(t / 3);
    XmsGetWindow(xmsHandle[0], uint32_t(ringRow[k] * 1280 + ringColumn[k] * 2), 0, bufSeg[3],
                 kPictureBytes);
    SaturatingAdd(bufSeg[0], bufSeg[3]);
    BumpFrame(spotColumn[k], spotRow[k], bufSeg[3], bufSeg[1], bufSeg[2]);
}

void FirstBumpShow(uint8_t mode, int32_t t) {
    if (mode == 1) {
        const int scale = FirstBumpFade(t);
        if (scale >= 0) SetPaletteBlend(16, 0, uint16_t(scale));
    } else {
        SetPaletteBlend(crossFade[uint8_t(t / 3)], 0, 64);
    }
    CombineRotated(bufSeg[1], kScreenSeg);
}

void FirstBumpPart(uint8_t mode, uint16_t duration) {
    SetPaletteScaled(0, 0);
    if (escapePressed) {
        TimelineEnd("entry-esc", 0);
        return;
    }
    FirstBumpSetUp(mode);
    ResetTicks();
    // This part ends on the tick of its limit itself, the others on the tick after theirs.
    const int32_t lastTick = int32_t(duration) - 1;
    std::optional<RunEnd> end;
    int32_t t = 0;
    while (!end) {
        t = GetTicks();
        FirstBumpDraw(t);
        WaitRetrace();
        FirstBumpShow(mode, t);
        end = FrameEnd(t, lastTick, kEndSync);
    }
    TimelineEnd(*end, t, kEndSync);
}
