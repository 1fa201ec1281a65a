/*
 * Turns palette pictures into planar Y'CbCr frames in fixed point. The constructor works out once,
 * for each output column and row, which source positions it blends; Convert then builds colour
 * tables from the current palette, blends each source row across into the member buffers, and
 * combines those rows downwards into the frame. The buffers are overwritten by each Convert, so
 * one scaler serves one call at a time.
 */
#include "host/video_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/vga.h"

namespace host {

namespace {

constexpr int kW = pc::kScreenWidth, kH = pc::kScreenHeight;
// A palette value carries 4 bits of fraction; each of the two linear steps multiplies by 256.
constexpr int kValueShift = 4, kWeightShift = 8;
constexpr uint32_t kOne = 1u << kWeightShift;

}  // namespace

// White gives Y' 235 with Cb and Cr at 128, since both differences from luma vanish. Pure blue
// gives Cb = 128 + 112 = 240, the top of the range, because the divisor is twice the largest
// possible difference.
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
            // The clamp repeats the edge when the second stage position falls just past the end.
            // The stage is a whole multiple of the source, so each source position owns an equal
            // run of stage positions.
            return uint16_t(std::clamp(stage, 0, stageSize - 1) * sourceSize / stageSize);
        };
        Tap& t = taps[size_t(i)];
        t.first = source(s0);
        t.second = source(s0 + 1);
        // From 200 source rows through 1200 stage rows to 1080, output row 5 samples at 5.61:
        // stage rows 5 and 6 belong to source rows 0 and 1, and the weight is 156. Row 4 samples
        // at 4.5, wholly within source row 0, so its weight is 0. Convert relies on weight 0
        // meaning that the first position alone counts.
        t.weight = t.first == t.second ? 0 : uint32_t(std::lround((s - s0) * kOne));
    }
    return taps;
}

SharpYuvScaler::SharpYuvScaler(int width, int height) : width_(width), height_(height) {
    // With the required 4:3 size the target fills the whole frame, so the taps need no border
    // offset.
    const ScreenLayout layout = LayoutFor(width, height, false);
    columns_ = Taps(width, layout.stageWidth, kW);
    rows_ = Taps(height, layout.stageHeight, kH);
    rowY_.resize(size_t(kH) * size_t(width));
    rowCb_.resize(size_t(kH) * size_t(width / 2));
    rowCr_.resize(size_t(kH) * size_t(width / 2));
    roundY_.resize(rowY_.size());
    roundCb_.resize(rowCb_.size());
    roundCr_.resize(rowCr_.size());
}

void SharpYuvScaler::Convert(const uint8_t* pixels, const uint8_t* dac, uint8_t* out) {
    // Converting the 256 palette entries first leaves only table lookups and integer blends for
    // the pixels. The tables are rebuilt on each call, so the palette may change from frame to
    // frame.
    uint32_t y[256], cb[256], cr[256];
    for (int i = 0; i < 256; ++i) {
        double fy, fcb, fcr;
        Bt709(pc::DacTo8Bit(dac[3 * i]), pc::DacTo8Bit(dac[3 * i + 1]),
              pc::DacTo8Bit(dac[3 * i + 2]), fy, fcb, fcr);
        y[i] = uint32_t(std::lround(fy * (1 << kValueShift)));
        cb[i] = uint32_t(std::lround(fcb * (1 << kValueShift)));
        cr[i] = uint32_t(std::lround(fcr * (1 << kValueShift)));
    }
    // After both steps a luma value is 16 x 256 x 256 times Y' (at most 240 x 2^20, within
    // 32 bits); a chroma value, the sum of two columns and two rows, four times that. Across
    // only (the weight down is 256 for one row), a luma value is 2^8 smaller.
    constexpr int kLumaShift = kValueShift + 2 * kWeightShift;
    // The 2 extra bits divide by the four luma positions that a chroma sample sums.
    constexpr int kChromaShift = kLumaShift + 2;
    constexpr uint32_t kLumaHalf = 1u << (kLumaShift - 1), kChromaHalf = 1u << (kChromaShift - 1);
    constexpr int kAcross = kWeightShift;
    const int w = width_, cw = width_ / 2;
    // Across: each source row to the output's columns.
    for (int r = 0; r < kH; ++r) {
        const uint8_t* src = pixels + size_t(r) * kW;
        const size_t luma = size_t(r) * size_t(w), chroma = size_t(r) * size_t(cw);
        for (int x = 0; x < w; ++x) {
            const Tap& t = columns_[size_t(x)];
            // The two weights add up to 256, so the blend stays between its two inputs and the
            // narrowing to 8 bits below needs no clamp.
            const uint32_t v = y[src[t.first]] * (kOne - t.weight) + y[src[t.second]] * t.weight;
            rowY_[luma + size_t(x)] = v;
            roundY_[luma + size_t(x)] =
                uint8_t((v + (kLumaHalf >> kAcross)) >> (kLumaShift - kAcross));
        }
        for (int x = 0; x < cw; ++x) {
            const Tap& a = columns_[size_t(2 * x)];
            const Tap& b = columns_[size_t(2 * x + 1)];
            const uint8_t a0 = src[a.first], a1 = src[a.second], b0 = src[b.first],
                          b1 = src[b.second];
            // Two neighbouring output columns are summed, not averaged, to keep the precision
            // until the final shift. Neutral chroma, 128 x 16 = 2048 in the table, becomes 2048 x
            // 512 = 2^20 here, and the 13-bit shift below brings it back to 128.
            const uint32_t vb = cb[a0] * (kOne - a.weight) + cb[a1] * a.weight +
                                cb[b0] * (kOne - b.weight) + cb[b1] * b.weight;
            const uint32_t vr = cr[a0] * (kOne - a.weight) + cr[a1] * a.weight +
                                cr[b0] * (kOne - b.weight) + cr[b1] * b.weight;
            rowCb_[chroma + size_t(x)] = vb;
            rowCr_[chroma + size_t(x)] = vr;
            // Two rows of the same source row: the sum down is twice the row, at weight 256.
            constexpr int kShift = kChromaShift - kAcross - 1;
            roundCb_[chroma + size_t(x)] = uint8_t((vb + (kChromaHalf >> (kAcross + 1))) >> kShift);
            roundCr_[chroma + size_t(x)] = uint8_t((vr + (kChromaHalf >> (kAcross + 1))) >> kShift);
        }
    }
    // Down: each output row from its two source rows, or the one it lies within.
    for (int oy = 0; oy < height_; ++oy) {
        const Tap& t = rows_[size_t(oy)];
        uint8_t* dst = out + size_t(oy) * size_t(w);
        if (t.weight == 0) {
            // The copy matches the blend below bit for bit: at weights 256 and 0 that formula is
            // the across rounding with numerator and divisor both multiplied by 256.
            std::memcpy(dst, &roundY_[size_t(t.first) * size_t(w)], size_t(w));
            continue;
        }
        const uint32_t* a = &rowY_[size_t(t.first) * size_t(w)];
        const uint32_t* b = &rowY_[size_t(t.second) * size_t(w)];
        const uint32_t wa = kOne - t.weight, wb = t.weight;
        for (int x = 0; x < w; ++x)
            dst[x] = uint8_t((a[x] * wa + b[x] * wb + kLumaHalf) >> kLumaShift);
    }
    const auto chroma = [&](const std::vector<uint32_t>& rows, const std::vector<uint8_t>& rounded,
                            uint8_t* plane) {
        for (int oy = 0; oy < height_ / 2; ++oy) {
            const Tap& t0 = rows_[size_t(2 * oy)];
            const Tap& t1 = rows_[size_t(2 * oy + 1)];
            uint8_t* dst = plane + size_t(oy) * size_t(cw);
            // Both output rows must lie within the same source row; two unblended rows from
            // different source rows still have to be averaged.
            if (t0.weight == 0 && t1.weight == 0 && t0.first == t1.first) {
                std::memcpy(dst, &rounded[size_t(t0.first) * size_t(cw)], size_t(cw));
                continue;
            }
            const uint32_t* a0 = &rows[size_t(t0.first) * size_t(cw)];
            const uint32_t* a1 = &rows[size_t(t0.second) * size_t(cw)];
            const uint32_t* b0 = &rows[size_t(t1.first) * size_t(cw)];
            const uint32_t* b1 = &rows[size_t(t1.second) * size_t(cw)];
            // The four weights add up to 512. At height 1080, output rows 4 and 5 give 256 and 0,
            // then 100 and 156, so source row 0 counts 356 parts and row 1 counts 156. A weight of
            // 0 still reads its row, which the clamp in Taps keeps within the buffer.
            const uint32_t wa0 = kOne - t0.weight, wa1 = t0.weight, wb0 = kOne - t1.weight,
                           wb1 = t1.weight;
            for (int x = 0; x < cw; ++x) {
                dst[x] =
                    uint8_t((a0[x] * wa0 + a1[x] * wa1 + b0[x] * wb0 + b1[x] * wb1 + kChromaHalf) >>
                            kChromaShift);
            }
        }
    };
    const size_t lumaBytes = size_t(w) * size_t(height_);
    chroma(rowCb_, roundCb_, out + lumaBytes);
    // Each chroma plane is a quarter of the luma plane, exact because both sides are even. At 1440
    // x 1080, Cb starts at byte 1555200 and Cr at 1944000; out must hold FrameBytes() bytes.
    chroma(rowCr_, roundCr_, out + lumaBytes + lumaBytes / 4);
}

}  // namespace host
