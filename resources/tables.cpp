#include "resources/tables.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "base/globals.h"
#include "base/palette.h"
#include "platform/pc.h"
#include "xms/xms.h"

uint8_t progressCount = 0;

namespace {

constexpr double kPi = std::numbers::pi;

// The wave table and the palettes are moved to XMS from the program's data segment, where the
// driver reads conventional memory.
constexpr uint16_t kStagingBytes = 768;
pc::FarPtr staging;
bool stagingAllocated = false;

uint8_t* Staging() {
    if (!stagingAllocated) {
        staging = pc::ProgramData(kStagingBytes);
        stagingAllocated = true;
    }
    return pc::Seg(staging.segment) + staging.offset;
}

void PutStaged(const void* bytes, uint16_t length, uint16_t handle, uint32_t dstOffset) {
    std::memcpy(Staging(), bytes, length);
    XmsPut(staging.offset, staging.segment, handle, dstOffset, length);
}

void ProgressDot() {
    pc::Write('.');
}

// One row done: a dot every `rowsPerDot` rows of the counter.
void CountRow(uint8_t& counter, uint8_t rowsPerDot) {
    if (++counter == rowsPerDot) {
        ProgressDot();
        counter = 0;
    }
}

void PutWord(uint8_t* buffer, uint16_t word, uint16_t value) {
    buffer[2 * word] = uint8_t(value);
    buffer[2 * word + 1] = uint8_t(value >> 8);
}

}  // namespace

uint8_t RingLevel(int i) {
    return uint8_t(RoundHalfAway(i * (128 * std::sin(i * 32 * kPi / 256) + 128) / 256));
}

void BuildRingPicture(uint16_t work) {
    uint8_t level[256];
    for (int i = 0; i < 256; ++i) level[i] = RingLevel(i);

    uint8_t* picture = pc::Seg(work);
    uint8_t rowsSinceDot = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 160; ++x) {
            const double r = std::sqrt(double((160 - x) * (160 - x) + (100 - y) * (100 - y)));
            const int d = RoundHalfAway(r * 1.351);
            const uint8_t pixel = level[(255 - d) & 0xFF];
            picture[320 * y + x] = pixel;
            picture[320 * y + 319 - x] = pixel;
            picture[320 * (199 - y) + x] = pixel;
            picture[320 * (199 - y) + 319 - x] = pixel;
        }
        CountRow(rowsSinceDot, 10);
    }
    for (uint32_t k = 0; k < 200; ++k) {
        const uint16_t row = uint16_t(k * 320);
        XmsPut(row, work, xmsHandle[0], k * 640, 320);
        XmsPut(row, work, xmsHandle[0], k * 640 + 320, 320);
        XmsPut(row, work, xmsHandle[0], (k + 200) * 640, 320);
        XmsPut(row, work, xmsHandle[0], (k + 200) * 640 + 320, 320);
    }
}

void BuildWarpTable(uint16_t x0, uint16_t y0) {
    int16_t a[401];
    int16_t b[641];
    for (int j = 0; j <= 400; ++j) {
        a[j] = int16_t(RoundHalfAway(std::cos(j * 4 * kPi / 400) * 0.24 * 128 + 4));
    }
    for (int k = 0; k <= 640; ++k) {
        b[k] = int16_t(RoundHalfAway(std::sin(k * 4 * kPi / 640) * 0.22 * 128 + 4));
    }

    uint8_t* work = pc::Seg(bufSeg[1]);
    for (int y = y0; y < y0 + 100; ++y) {
        for (int x = x0; x < x0 + 320; ++x) {
            const int z = a[y] + b[x] + 160;
            const int u = ((x - 160) * 128) / z + 160;  // division truncates towards zero
            const int v = ((y - 100) * 128) / z + 100;
            const uint16_t entry = uint16_t((v * 320 + u) - (y * 320 + x));
            PutWord(work, uint16_t((y - y0) * 320 + (x - x0)), entry);
        }
        CountRow(progressCount, 30);
    }
    for (uint32_t k = y0; k < uint32_t(y0) + 100; ++k) {
        XmsPut(uint16_t((k - y0) * 640), bufSeg[1], xmsHandle[2], k * 1280 + x0 * 2u, 640);
    }
}

void BuildTunnelTable() {
    uint8_t* work = pc::Seg(bufSeg[1]);
    std::memset(work, 0, 65535);
    progressCount = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x <= 160; ++x) {
            int r = RoundHalfAway(std::sqrt(double((160 - x) * (160 - x) + (100 - y) * (100 - y))));
            if (r < 1) r = 1;
            const int a =
                x == 160 ? 128
                         : RoundHalfAway(std::atan(double(100 - y) / double(160 - x)) * 256 / kPi);
            const int d = 3200 / r;
            // Column 320 - x mirrors the left half; for x = 0 it lies outside the row (it would
            // be the next row's first entry, which that row writes itself).
            const bool mirrored = x > 0;
            if (d > 185) {
                PutWord(work, uint16_t(y * 320 + x), 0xFFFF);
                if (mirrored) PutWord(work, uint16_t(y * 320 + 320 - x), 0xFFFF);
            } else {
                PutWord(work, uint16_t(y * 320 + x), uint16_t(d * 320 + a));
                if (mirrored)
                    PutWord(work, uint16_t(y * 320 + 320 - x), uint16_t(d * 320 + 256 - a));
            }
        }
        CountRow(progressCount, 10);
    }
    XmsPut(0, bufSeg[1], xmsHandle[3], 0, 64000);
}

void BuildWaveAndPalettes() {
    uint8_t wave[512];
    for (int i = 0; i < 256; ++i) {
        const int16_t w = int16_t(RoundHalfAway(std::sin(i * 4 * kPi / 256) * 64 + 70));
        PutWord(wave, uint16_t(i), uint16_t(w));
    }
    PutStaged(wave, sizeof wave, xmsHandle[4], 0);

    BuildGradientPalette(5, 0, -5, 60, 20, 15);
    for (int h = 0; h < 16; ++h) {
        for (int l = 0; l < 16; ++l)
            std::memcpy(targetPalette + (16 * h + l) * 3, palette + 3 * h, 3);
    }
    PutStaged(targetPalette, 768, xmsHandle[4], kWavePaletteHighOffset);

    BuildGradientPalette(0, -5, 10, 75, 100, 63);
    PutStaged(palette, 768, xmsHandle[4], kWavePaletteLowOffset);
}

void ResetTablesState() {
    progressCount = 0;
    staging = {};
    stagingAllocated = false;
}
