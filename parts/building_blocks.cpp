#include "parts/building_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "base/globals.h"
#include "base/palette.h"
#include "base/screen.h"
#include "base/timeline.h"
#include "platform/pc.h"

int16_t warpRow[256];
int16_t warpColumn[256];
int16_t lightY[256];
int16_t lightX[256];

namespace {
constexpr uint16_t kTileColumn = 128;  // the square's first column in auxSeg
}  // namespace

void SkipRunForMemory(const char* part) {
    pc::WriteLn(std::string("Not enough memory for the ") + part + ": the run is skipped.");
    TimelineEnd("no-memory", 0);
}

void ResetBuildingBlockState() {
    std::fill(std::begin(warpRow), std::end(warpRow), int16_t(0));
    std::fill(std::begin(warpColumn), std::end(warpColumn), int16_t(0));
    std::fill(std::begin(lightY), std::end(lightY), int16_t(0));
    std::fill(std::begin(lightX), std::end(lightX), int16_t(0));
}

void TileBackground() {
    const uint8_t* tile = pc::Seg(auxSeg);
    uint8_t* picture = pc::Seg(bufSeg[0]);
    for (int y = 0; y < kScreenHeight; ++y) {
        const uint8_t* square = tile + (y % 64) * 256 + kTileColumn;
        for (int x = 0; x < kScreenWidth; ++x) picture[y * kScreenWidth + x] = square[x % 64];
    }
}

// The compiler makes both loops block copies (the second a move towards lower addresses, which
// is what the ascending copy does with this overlap).
void ScrollBackground() {
    uint8_t* picture = pc::Seg(bufSeg[0]);
    for (int i = 0; i < kScreenWidth; ++i)
        picture[199 * kScreenWidth + i] = picture[8 * kScreenWidth + i];
    for (int i = 0; i < 199 * kScreenWidth; ++i) picture[i] = picture[i + kScreenWidth];
}

uint8_t LightMapValue(int r, int c) {
    return uint8_t(std::min(r, 255 - r) * std::min(c, 255 - c) / 1024);
}

void WriteLightMap(uint16_t segment) {
    uint8_t* map = pc::Seg(segment);
    for (int r = 0; r < 256; ++r) {
        for (int c = 0; c < 256; ++c) map[r * 256 + c] = LightMapValue(r, c);
    }
}

void BuildLightMap() {
    WriteLightMap(bufSeg[3]);
}

int LightMapShift(const uint8_t* map) {
    static const std::vector<uint8_t> plain = [] {
        std::vector<uint8_t> m(65536);
        for (int i = 0; i < 65536; ++i) m[i] = LightMapValue(i >> 8, i & 255);
        return m;
    }();
    static const std::vector<uint8_t> timesSixteen = [] {
        std::vector<uint8_t> m(65536);
        for (int i = 0; i < 65536; ++i) m[i] = uint8_t(plain[i] << 4);
        return m;
    }();
    // The middle entry tells which of the two it could be; the whole map has to agree.
    const uint8_t middle = map[128 * 256 + 128];
    if (middle == 15 && std::memcmp(map, plain.data(), 65536) == 0) return 0;
    if (middle == 240 && std::memcmp(map, timesSixteen.data(), 65536) == 0) return 4;
    return -1;
}

void FillMotionTables() {
    constexpr double pi = std::numbers::pi;
    for (int k = 0; k < 256; ++k) {
        warpRow[k] = int16_t(RoundHalfAway(50 * std::sin(6 * k * pi / 256) + 50));
        warpColumn[k] = int16_t(RoundHalfAway(30 * std::cos(6 * k * pi / 256) + 30));
        lightY[k] = int16_t(RoundHalfAway(50 * std::sin(4 * k * pi / 256) + 100));
        lightX[k] = int16_t(RoundHalfAway(50 * std::cos(8 * k * pi / 256) + 160));
    }
}

uint8_t GlowValue(int q, int l) {
    // The top-left quarter is computed; the other three are its mirror images.
    if (q > 31) q = 63 - q;
    if (l > 31) l = 63 - l;
    const int d = RoundHalfAway(std::sqrt(double((32 - q) * (32 - q) + (32 - l) * (32 - l))));
    return uint8_t(32 - std::min(d, 32));
}

void StoreGlowSprite(uint16_t segment, GlowScale scale) {
    uint8_t* target = pc::Seg(segment);
    for (int q = 0; q < 64; ++q) {
        for (int l = 0; l < 64; ++l) {
            const uint8_t g = GlowValue(q, l);
            target[q * 256 + l] = scale == GlowScale::kQuarter ? uint8_t(g / 4) : uint8_t(g * 4);
        }
    }
}

void CopyInnerFrame(uint16_t source, uint16_t target) {
    const uint8_t* from = pc::Seg(source);
    uint8_t* to = pc::Seg(target);
    for (int y = 2; y <= 197; ++y)
        std::memcpy(to + y * kScreenWidth + 1, from + y * kScreenWidth + 1, 318);
}

void CopyGradientToTarget() {
    for (int h = 0; h < 16; ++h) {
        for (int l = 0; l < 16; ++l)
            std::memcpy(targetPalette + (16 * h + l) * 3, palette + 3 * h, 3);
    }
}

void DoublePalettes() {
    for (int i = 0; i < 768; ++i) {
        palette[i] = uint8_t(palette[i] * 2);
        targetPalette[i] = uint8_t(targetPalette[i] * 2);
    }
}
