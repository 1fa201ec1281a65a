// The screen and palette primitives on a bare machine, as the show's code runs them.
#include "base/palette.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/pc.h"
#include "tests/support/show_run.h"

namespace {

std::array<uint8_t, 768> Dac() {
    return pc::CurrentMachine().VgaDevice().Dac();
}

TEST(PaletteTest, BlendCases) {
    struct Case {
        const char* name;
        uint8_t p, q;
        int blend, offset, scale;
        uint8_t expected;
    } cases[] = {
        {"blend 0 is palette", 40, 10, 0, 0, 64, 40},
        {"blend 32 is target", 40, 10, 32, 0, 64, 10},
        {"mean rounds down", 10, 3, 16, 0, 64, 6},
        {"mean upwards", 3, 10, 16, 0, 64, 6},
        {"offset past the limit", 60, 60, 0, 8, 64, 63},
        {"offset below it", 50, 50, 0, 8, 64, 58},
        {"doubled colours held at full", 126, 126, 16, 8, 64, 63},
        {"doubled 120", 120, 120, 16, 8, 64, 63},
        {"scale 0 is black", 63, 63, 16, 8, 0, 0},
        {"scale 32 halves", 40, 40, 0, 0, 32, 20},
    };
    for (const Case& c : cases) {
        test::RunFromLoad([&] {
            std::memset(palette, c.p, 768);
            std::memset(targetPalette, c.q, 768);
            SetPaletteBlend(uint16_t(c.blend), uint16_t(c.offset), uint16_t(c.scale));
            const auto dac = Dac();
            for (int i = 0; i < 768; i += 97) EXPECT_EQ(dac[size_t(i)], c.expected) << c.name;
        });
    }
}

TEST(PaletteTest, ScaledCases) {
    struct Case {
        int scale, offset;
        uint8_t c, expected;
    } cases[] = {{64, 0, 45, 45}, {0, 0, 63, 0}, {32, 40, 63, 63}, {32, 10, 40, 30}};
    for (const Case& c : cases) {
        test::RunFromLoad([&] {
            std::memset(picturePalette, c.c, 768);
            SetPaletteScaled(uint16_t(c.scale), uint16_t(c.offset));
            EXPECT_EQ(Dac()[100], c.expected) << c.scale << "," << c.offset;
        });
    }
}

TEST(PaletteTest, UploadWritesAllColoursInOrder) {
    test::RunFromLoad([] {
        for (int i = 0; i < 768; ++i) palette[i] = uint8_t(i % 64);
        SetPaletteBlend(0, 0, 64);
        const auto dac = Dac();
        for (int i = 0; i < 768; ++i) ASSERT_EQ(dac[size_t(i)], i % 64) << i;
    });
}

TEST(PaletteTest, GradientPalette) {
    test::RunFromLoad([] {
        BuildGradientPalette(5, 0, -5, 60, 20, 15);
        auto colour = [](int i) {
            return std::array<int, 3>{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
        };
        EXPECT_EQ(colour(0), (std::array<int, 3>{0, 0, 0}));
        EXPECT_EQ(colour(1), (std::array<int, 3>{8, 1, 0}));
        EXPECT_EQ(colour(8), (std::array<int, 3>{32, 11, 4}));
        EXPECT_EQ(colour(15), (std::array<int, 3>{63, 59, 50}));
        for (int k = 0; k < 16; ++k) {
            EXPECT_EQ(colour(16 * k), (std::array<int, 3>{0, 0, 0})) << "bank " << k;
            for (int j = 0; j < 16; ++j) EXPECT_EQ(colour(16 * k + j), colour(j));
        }
    });
    EXPECT_EQ(Clamp63(-1), 0);
    EXPECT_EQ(Clamp63(64), 63);
    EXPECT_EQ(Clamp63(63), 63);
    EXPECT_EQ(Clamp63(0), 0);
    EXPECT_EQ(RoundHalfAway(2.5), 3);
    EXPECT_EQ(RoundHalfAway(-2.5), -3);
}

TEST(PaletteTest, WaitRetraceReturnsAtTheStartOfEachRetrace) {
    test::RunFromLoad([] {
        WaitRetrace();
        const pc::Time a = pc::CurrentMachine().Now();
        WaitRetrace();
        const pc::Time b = pc::CurrentMachine().Now();
        EXPECT_EQ(a % pc::kVgaFrame, 0);
        EXPECT_EQ(b - a, pc::kVgaFrame);
    });
}

}  // namespace
