// The frames of the video to share are the window's picture (ScaleReference, the slow and
// obvious form of its two steps) in BT.709 Y'CbCr 4:2:0, within a level of rounding, at the
// default size and at sizes whose stages and steps differ.
#include "host/video_scaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/vga.h"

namespace {

TEST(VideoScalerTest, FramesAreTheWindowsPictureInYCbCr) {
    constexpr int kW = pc::kScreenWidth, kH = pc::kScreenHeight;
    // Blocks of 1 to 4 pixels of random colours, so every kind of edge is there.
    std::vector<uint8_t> pixels(size_t(kW) * kH);
    std::srand(7);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x)
            pixels[size_t(y * kW + x)] = uint8_t((x / 3 * 7 + y / 2 * 13 + std::rand() % 3) % 256);
    }
    std::array<uint8_t, 768> dac;
    for (uint8_t& c : dac) c = uint8_t(std::rand() % 64);
    dac[0] = dac[1] = dac[2] = 0;
    dac[3] = dac[4] = dac[5] = 63;
    std::vector<uint32_t> rgb(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* c = &dac[3 * size_t(pixels[i])];
        rgb[i] = uint32_t(pc::DacTo8Bit(c[0])) << 16 | uint32_t(pc::DacTo8Bit(c[1])) << 8 |
                 pc::DacTo8Bit(c[2]);
    }
    for (const auto& [w, h] :
         {std::pair{1440, 1080}, {960, 720}, {1024, 768}, {320, 240}, {1920, 1440}}) {
        const host::ScreenLayout layout = host::LayoutFor(w, h, false);
        ASSERT_EQ(layout.target, (host::Rect{0, 0, w, h}));
        const std::vector<uint32_t> reference = host::ScaleReference(rgb, layout);
        host::SharpYuvScaler scaler(w, h);
        std::vector<uint8_t> out(scaler.FrameBytes());
        scaler.Convert(pixels.data(), dac.data(), out.data());
        std::vector<double> cb(reference.size()), cr(reference.size());
        int worst = 0;
        for (size_t i = 0; i < reference.size(); ++i) {
            double y;
            host::Bt709(reference[i] >> 16, (reference[i] >> 8) & 0xFF, reference[i] & 0xFF, y,
                        cb[i], cr[i]);
            worst = std::max(worst, int(std::abs(out[i] - std::lround(y))));
        }
        EXPECT_LE(worst, 1) << w << "x" << h << " luma";
        const size_t luma = size_t(w) * size_t(h);
        for (int plane = 0; plane < 2; ++plane) {
            const std::vector<double>& ref = plane == 0 ? cb : cr;
            worst = 0;
            for (int cy = 0; cy < h / 2; ++cy) {
                for (int cx = 0; cx < w / 2; ++cx) {
                    const size_t a = size_t(2 * cy) * size_t(w) + size_t(2 * cx);
                    const double mean =
                        (ref[a] + ref[a + 1] + ref[a + size_t(w)] + ref[a + size_t(w) + 1]) / 4;
                    const uint8_t v = out[luma + size_t(plane) * luma / 4 +
                                          size_t(cy) * size_t(w / 2) + size_t(cx)];
                    worst = std::max(worst, int(std::abs(v - std::lround(mean))));
                }
            }
            EXPECT_LE(worst, 1) << w << "x" << h << (plane == 0 ? " Cb" : " Cr");
        }
    }
}

// Black and white land on the ends of the limited range, grey on the middle of the chroma.
TEST(VideoScalerTest, LimitedRange) {
    double y, cb, cr;
    host::Bt709(0, 0, 0, y, cb, cr);
    EXPECT_EQ(std::lround(y), 16);
    EXPECT_EQ(std::lround(cb), 128);
    host::Bt709(255, 255, 255, y, cb, cr);
    EXPECT_EQ(std::lround(y), 235);
    EXPECT_EQ(std::lround(cr), 128);
    host::Bt709(0, 0, 255, y, cb, cr);
    EXPECT_EQ(std::lround(cb), 240);
    host::Bt709(255, 0, 0, y, cb, cr);
    EXPECT_EQ(std::lround(cr), 240);
}

}  // namespace
