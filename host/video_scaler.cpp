#include "host/video_scaler.h"

#include <algorithm>
#include <cmath>

#include "platform/vga.h"

namespace host {

namespace {

constexpr int kW = pc::kScreenWidth, kH = pc::kScreenHeight;
// A palette value carries 4 bits of fraction; each of the two linear steps multiplies by 256.
constexpr int kValueShift = 4, kWeightShift = 8;
constexpr uint32_t kOne = 1u << kWeightShift;

}  // namespace

void Bt709(double r, double g, double b, double& y, double& cb, double& cr) {
    constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double luma = (kr * r + kg * g + kb * b) / 255.0;
    y = 16 + 219 * luma;
    cb = 128 + 224 * (b / 255.0 - luma) / (2 * (1 - kb));
    cr = 128 + 224 * (r / 255.0 - luma) / (2 * (1 - kr));
}

std::vector<SharpYuvScaler::Tap> SharpYuvScaler::Taps(int outSize, int stageSize, int sourceSize) {
    std::vector<Tap> taps(static_cast<size_t>(outSize));
    for (int i = 0; i < outSize; ++i) {
        // The linear step samples the stage at the output pixel's centre (as ScaleReference).
        const double s = (i + 0.5) * stageSize / outSize - 0.5;
        const int s0 = int(std::floor(s));
        const auto source = [&](int stage) {
            return uint16_t(std::clamp(stage, 0, stageSize - 1) * sourceSize / stageSize);
        };
        Tap& t = taps[size_t(i)];
        t.first = source(s0);
        t.second = source(s0 + 1);
        t.weight = t.first == t.second ? 0 : uint32_t(std::lround((s - s0) * kOne));
    }
    return taps;
}

SharpYuvScaler::SharpYuvScaler(int width, int height) : width_(width), height_(height) {
    const ScreenLayout layout = LayoutFor(width, height, false);
    columns_ = Taps(width, layout.stageWidth, kW);
    rows_ = Taps(height, layout.stageHeight, kH);
    rowY_.resize(size_t(kH) * size_t(width));
    rowCb_.resize(size_t(kH) * size_t(width / 2));
    rowCr_.resize(size_t(kH) * size_t(width / 2));
}

void SharpYuvScaler::Convert(const uint8_t* pixels, const uint8_t* dac, uint8_t* out) {
    uint32_t y[256], cb[256], cr[256];
    for (int i = 0; i < 256; ++i) {
        double fy, fcb, fcr;
        Bt709(pc::DacTo8Bit(dac[3 * i]), pc::DacTo8Bit(dac[3 * i + 1]),
              pc::DacTo8Bit(dac[3 * i + 2]), fy, fcb, fcr);
        y[i] = uint32_t(std::lround(fy * (1 << kValueShift)));
        cb[i] = uint32_t(std::lround(fcb * (1 << kValueShift)));
        cr[i] = uint32_t(std::lround(fcr * (1 << kValueShift)));
    }
    const int w = width_, cw = width_ / 2;
    // Across: each source row to the output's columns.
    for (int r = 0; r < kH; ++r) {
        const uint8_t* src = pixels + size_t(r) * kW;
        uint32_t* outY = &rowY_[size_t(r) * size_t(w)];
        for (int x = 0; x < w; ++x) {
            const Tap& t = columns_[size_t(x)];
            outY[x] = y[src[t.first]] * (kOne - t.weight) + y[src[t.second]] * t.weight;
        }
        uint32_t* outCb = &rowCb_[size_t(r) * size_t(cw)];
        uint32_t* outCr = &rowCr_[size_t(r) * size_t(cw)];
        for (int x = 0; x < cw; ++x) {
            const Tap& a = columns_[size_t(2 * x)];
            const Tap& b = columns_[size_t(2 * x + 1)];
            const uint8_t a0 = src[a.first], a1 = src[a.second], b0 = src[b.first],
                          b1 = src[b.second];
            outCb[x] = cb[a0] * (kOne - a.weight) + cb[a1] * a.weight + cb[b0] * (kOne - b.weight) +
                       cb[b1] * b.weight;
            outCr[x] = cr[a0] * (kOne - a.weight) + cr[a1] * a.weight + cr[b0] * (kOne - b.weight) +
                       cr[b1] * b.weight;
        }
    }
    // Down: each output row from its two source rows. A luma value is now 16 x 256 x 256 times
    // Y'; a chroma value, the sum of two columns and two rows, four times that.
    constexpr int kLumaShift = kValueShift + 2 * kWeightShift;
    constexpr int kChromaShift = kLumaShift + 2;
    uint8_t* planeY = out;
    for (int oy = 0; oy < height_; ++oy) {
        const Tap& t = rows_[size_t(oy)];
        const uint32_t* a = &rowY_[size_t(t.first) * size_t(w)];
        const uint32_t* b = &rowY_[size_t(t.second) * size_t(w)];
        const uint32_t wa = kOne - t.weight, wb = t.weight;
        uint8_t* dst = planeY + size_t(oy) * size_t(w);
        for (int x = 0; x < w; ++x) {
            dst[x] = uint8_t(
                (uint64_t(a[x]) * wa + uint64_t(b[x]) * wb + (uint64_t(1) << (kLumaShift - 1))) >>
                kLumaShift);
        }
    }
    const auto chroma = [&](const std::vector<uint32_t>& rows, uint8_t* plane) {
        for (int oy = 0; oy < height_ / 2; ++oy) {
            const Tap& t0 = rows_[size_t(2 * oy)];
            const Tap& t1 = rows_[size_t(2 * oy + 1)];
            const uint32_t* a0 = &rows[size_t(t0.first) * size_t(cw)];
            const uint32_t* a1 = &rows[size_t(t0.second) * size_t(cw)];
            const uint32_t* b0 = &rows[size_t(t1.first) * size_t(cw)];
            const uint32_t* b1 = &rows[size_t(t1.second) * size_t(cw)];
            const uint64_t wa0 = kOne - t0.weight, wa1 = t0.weight, wb0 = kOne - t1.weight,
                           wb1 = t1.weight;
            uint8_t* dst = plane + size_t(oy) * size_t(cw);
            for (int x = 0; x < cw; ++x) {
                dst[x] = uint8_t((a0[x] * wa0 + a1[x] * wa1 + b0[x] * wb0 + b1[x] * wb1 +
                                  (uint64_t(1) << (kChromaShift - 1))) >>
                                 kChromaShift);
            }
        }
    };
    const size_t lumaBytes = size_t(w) * size_t(height_);
    chroma(rowCb_, out + lumaBytes);
    chroma(rowCr_, out + lumaBytes + lumaBytes / 4);
}

}  // namespace host
