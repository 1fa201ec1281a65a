#include "base/palette.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/pc.h"

uint8_t palette[768];
uint8_t targetPalette[768];
uint8_t picturePalette[768];

namespace {
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;
}  // namespace

void ResetPaletteState() {
    std::memset(palette, 0, sizeof palette);
    std::memset(targetPalette, 0, sizeof targetPalette);
    std::memset(picturePalette, 0, sizeof picturePalette);
}

int32_t RoundHalfAway(double v) {
    return int32_t(std::round(v));
}

void WaitRetrace() {
    while (pc::In8(kInputStatus) & kRetraceBit) {
    }
    while (!(pc::In8(kInputStatus) & kRetraceBit)) {
    }
}

void UploadPalette(const uint8_t* colours) {
    pc::Out8(kDacWriteIndex, 0);
    pc::OutString(kDacData, colours, 768);  // REP OUTSB
}

void SetPaletteBlend(uint16_t blend, uint16_t offset, uint16_t scale) {
    const int8_t b = int8_t(uint8_t(blend));
    const uint8_t o = uint8_t(offset);
    const uint8_t s = uint8_t(scale);
    uint8_t out[768];
    for (int i = 0; i < 768; ++i) {
        const int8_t d = int8_t(uint8_t(targetPalette[i] - palette[i]));
        const int16_t m = int16_t(int16_t(d) * int16_t(b)) >> 5;  // floor division by 32
        int v = palette[i] + m + o;
        if (v > 63) v = 63;
        out[i] = uint8_t(uint16_t(uint16_t(uint8_t(v)) * s) >> 6);
    }
    UploadPalette(out);
}

void SetPaletteScaled(uint16_t scale, uint16_t offset) {
    const uint8_t s = uint8_t(scale);
    const uint8_t o = uint8_t(offset);
    uint8_t out[768];
    for (int i = 0; i < 768; ++i) {
        int v = ((picturePalette[i] * s) >> 6) + o;
        if (v > 63) v = 63;
        out[i] = uint8_t(v);
    }
    UploadPalette(out);
}

int16_t Clamp63(int16_t v) {
    return v < 0 ? 0 : (v > 63 ? 63 : v);
}

void BuildGradientPalette(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e, int16_t f) {
    for (int i = 0; i < 16; ++i) {
        const double t = i * 16 * std::numbers::pi / 1024;
        const double h = 150 * t * t * t * t;
        palette[3 * i + 0] = uint8_t(Clamp63(int16_t(RoundHalfAway((a + d * t) + h))));
        palette[3 * i + 1] = uint8_t(Clamp63(int16_t(RoundHalfAway((b + e * t) + h))));
        palette[3 * i + 2] = uint8_t(Clamp63(int16_t(RoundHalfAway((c + f * t) + h))));
    }
    palette[0] = palette[1] = palette[2] = 0;
    for (int k = 1; k < 16; ++k) std::memcpy(palette + 48 * k, palette, 48);
}
