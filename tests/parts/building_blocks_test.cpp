// The effect building blocks: the tiled and scrolled background, the light map, the motion
// tables, the glow image, the border-less screen copy and the palette helpers.
#include "parts/building_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/palette.h"
#include "tests/support/bare_machine.h"

namespace {

using test::BareMachine;
using BuildingBlocks = BareMachine;

constexpr int kW = 320;

// A texture square whose every texel differs from its neighbours: (q, l) -> 4 (q + 3l) + 3.
void FillTextureSquare(uint8_t* aux) {
    // Sideways neighbours differ by 12 and vertical ones by 4, modulo 256, so a read one texel off
    // shows up. The 64 rows all differ in any given column, so a wrong row shows too.
    for (int q = 0; q < 64; ++q) {
        for (int l = 0; l < 128; ++l) aux[q * 256 + 128 + l] = uint8_t(4 * (q + 3 * l) + 3);
    }
}

// Compares one picture row with one tile row repeated every 64 pixels: x = 70 must hold tile
// column 6. The texture square starts at column 128 of its segment, hence the offset.
bool RowShowsTileRow(const uint8_t* picture, int y, int tileRow, const uint8_t* aux) {
    for (int x = 0; x < kW; ++x) {
        if (picture[y * kW + x] != aux[tileRow * 256 + 128 + x % 64]) return false;
    }
    return true;
}

TEST(LightMap, Values) {
    struct Case {
        int r, c, value;
    } cases[] = {{0, 0, 0},      {0, 200, 0},    {200, 255, 0},  {64, 64, 4},   {127, 127, 15},
                 {128, 128, 15}, {127, 128, 15}, {120, 128, 14}, {255, 127, 0}, {32, 127, 3}};
    for (const Case& c : cases) {
        // Each pair is checked both ways round, so a mix-up of row and column inside LightMapValue
        // fails on the unequal pairs.
        EXPECT_EQ(LightMapValue(c.r, c.c), c.value) << c.r << "," << c.c;
        EXPECT_EQ(LightMapValue(c.c, c.r), c.value) << "symmetric at " << c.r << "," << c.c;
    }
}

TEST_F(BuildingBlocks, BuildLightMapFillsTheWholeSegment) {
    // The fill makes a byte that BuildLightMap skips stand out, since the map's values are small.
    std::memset(Buf(3), 0xAA, 65536);
    BuildLightMap();
    for (int r = 0; r < 256; ++r) {
        for (int c = 0; c < 256; ++c) ASSERT_EQ(Buf(3)[r * 256 + c], LightMapValue(r, c));
    }
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(Buf(3)[i], 0) << "row 0";
        EXPECT_EQ(Buf(3)[i * 256 + 255], 0) << "column 255";
    }
}

TEST_F(BuildingBlocks, LightMapIsRecognisedOnlyExactly) {
    WriteLightMap(bufSeg[3]);
    EXPECT_EQ(LightMapShift(Buf(3)), 0);
    // A peak of 15 becomes 240, so the shift loses nothing and the map must be recognised with
    // shift 4.
    for (int i = 0; i < 65536; ++i) Buf(2)[i] = uint8_t(Buf(3)[i] << 4);
    EXPECT_EQ(LightMapShift(Buf(2)), 4);
    // The very last byte is changed, so a comparison that stops early would miss it.
    Buf(3)[65535] = 1;
    EXPECT_EQ(LightMapShift(Buf(3)), -1) << "one byte off";
    // 16 is a legal value in the shifted map, but not at this place, where 0 belongs.
    Buf(2)[0] = 16;
    EXPECT_EQ(LightMapShift(Buf(2)), -1);
    std::memset(Buf(4), 15, 65536);
    EXPECT_EQ(LightMapShift(Buf(4)), -1);
}

TEST(GlowSprite, CentreCornersAndEdge) {
    // The centre lies between texels, so four of them share the peak: each has d = Round(sqrt(2))
    // = 1, and 32 - 1 = 31.
    for (int q : {31, 32}) {
        for (int l : {31, 32}) EXPECT_EQ(GlowValue(q, l), 31) << q << "," << l;
    }
    for (int q : {0, 63}) {
        for (int l : {0, 63}) EXPECT_EQ(GlowValue(q, l), 0) << q << "," << l;
    }
    // (0, 32) is 32 from the centre in the mirrored quarter: d = Round(sqrt(32^2 + 1)) = 32.
    EXPECT_EQ(GlowValue(0, 31), 0);
    EXPECT_EQ(GlowValue(1, 31), 1);   // d = Round(sqrt(31^2 + 1)) = 31
    EXPECT_EQ(GlowValue(16, 16), 9);  // d = Round(22.63) = 23
    for (int q = 0; q < 64; ++q) {
        for (int l = 0; l < 64; ++l) {
            EXPECT_EQ(GlowValue(q, l), GlowValue(63 - q, l));
            EXPECT_EQ(GlowValue(q, l), GlowValue(q, 63 - l));
        }
    }
}

TEST_F(BuildingBlocks, GlowSpriteScales) {
    // 17920 bytes are 70 rows of 256, enough to cover the 64 rows of the sprite and the row below
    // it that is checked later.
    std::memset(Aux(), 0x55, 17920);
    StoreGlowSprite(auxSeg, GlowScale::kQuarter);
    // The quarter scale drops the fraction: 31 / 4 gives 7.
    EXPECT_EQ(Aux()[31 * 256 + 31], 7);
    EXPECT_EQ(Aux()[32 * 256 + 32], 7);
    EXPECT_EQ(Aux()[0], 0);
    EXPECT_EQ(Aux()[63 * 256 + 63], 0);
    for (int q = 0; q < 32; ++q) {
        for (int l = 0; l < 32; ++l) {
            const double d = std::round(std::sqrt((32.0 - q) * (32 - q) + (32.0 - l) * (32 - l)));
            // From d = 29 on the full value is at most 3, and a quarter of that truncates to 0; d
            // = 28 would still leave 4 / 4 = 1.
            if (d >= 29) {
                EXPECT_EQ(Aux()[q * 256 + l], 0) << q << "," << l;
            }
        }
    }
    EXPECT_EQ(Aux()[64], 0x55) << "column 64 is the caller's";
    EXPECT_EQ(Aux()[64 * 256], 0x55) << "row 64 is the caller's";

    StoreGlowSprite(auxSeg, GlowScale::kTimesFour);
    EXPECT_EQ(Aux()[31 * 256 + 32], 124);
    EXPECT_EQ(Aux()[16 * 256 + 16], 36);
}

TEST_F(BuildingBlocks, TileBackgroundRepeatsTheSquare) {
    FillTextureSquare(Aux());
    // Texels are all 3 modulo 4 while 0xEE is 2 modulo 4, so a byte left unwritten cannot pass for
    // a texel.
    std::memset(Buf(0), 0xEE, 65536);
    TileBackground();
    for (int y : {0, 64, 128, 192}) EXPECT_TRUE(RowShowsTileRow(Buf(0), y, 0, Aux())) << y;
    EXPECT_EQ(0, std::memcmp(Buf(0) + 199 * kW, Buf(0) + 7 * kW, kW)) << "row 199 = row 7";
    for (int y = 0; y < 200; ++y) {
        ASSERT_TRUE(RowShowsTileRow(Buf(0), y, y % 64, Aux())) << y;
        for (int x : {64, 128, 192, 256}) ASSERT_EQ(Buf(0)[y * kW + x], Buf(0)[y * kW]);
    }
    EXPECT_EQ(Buf(0)[64000], 0xEE) << "bytes from 64,000 on are not written";
    EXPECT_EQ(Buf(0)[65535], 0xEE);
}

TEST_F(BuildingBlocks, ScrollMovesThePictureUpAndRepeatsRowEight) {
    FillTextureSquare(Aux());
    TileBackground();
    ScrollBackground();
    // Row y takes what row y + 1 held, so row 63 now shows tile row 0 and row 197 shows tile row
    // 6.
    for (int y = 0; y < 198; ++y) ASSERT_TRUE(RowShowsTileRow(Buf(0), y, (y + 1) % 64, Aux())) << y;
    // Row 198 is refilled from what picture row 8 held before the call, not from row 199.
    EXPECT_TRUE(RowShowsTileRow(Buf(0), 198, 8, Aux()));
    EXPECT_TRUE(RowShowsTileRow(Buf(0), 199, 8, Aux()));
    ScrollBackground();
    for (int y = 0; y < 197; ++y) ASSERT_TRUE(RowShowsTileRow(Buf(0), y, (y + 2) % 64, Aux())) << y;
    // This is the refilled row 198 of the first call, moved up by one.
    EXPECT_TRUE(RowShowsTileRow(Buf(0), 197, 8, Aux()));
    EXPECT_TRUE(RowShowsTileRow(Buf(0), 198, 9, Aux())) << "what was row 8 after the first call";
}

TEST_F(BuildingBlocks, MotionTables) {
    FillMotionTables();
    EXPECT_EQ(warpRow[0], 50);
    EXPECT_EQ(warpColumn[0], 60);
    EXPECT_EQ(lightY[0], 100);
    EXPECT_EQ(lightX[0], 210);
    EXPECT_EQ(warpRow[64], 0) << "Round(50 sin(1.5 pi) + 50)";
    // The start values lie outside all the expected ranges, so the first entry replaces them.
    int16_t lowest[4] = {999, 999, 999, 999}, highest[4] = {-999, -999, -999, -999};
    for (int k = 0; k < 256; ++k) {
        const int16_t v[4] = {warpRow[k], warpColumn[k], lightY[k], lightX[k]};
        for (int i = 0; i < 4; ++i) {
            lowest[i] = std::min(lowest[i], v[i]);
            highest[i] = std::max(highest[i], v[i]);
        }
    }
    // Same order as v above. Exact limits catch a swing that is too small as well as one that
    // overshoots.
    const int16_t expectLow[4] = {0, 0, 50, 110}, expectHigh[4] = {100, 60, 150, 210};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lowest[i], expectLow[i]) << "table " << i;
        EXPECT_EQ(highest[i], expectHigh[i]) << "table " << i;
    }
}

TEST_F(BuildingBlocks, CopyInnerFrameLeavesTheOuterFrame) {
    FillRandom(bufSeg[1]);
    // The marker shows whether the two rows at top and bottom and the single column at each side
    // were left alone.
    std::memset(Screen(), 0x77, 64000);
    CopyInnerFrame(bufSeg[1], kScreenSeg);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool inner = y >= 2 && y <= 197 && x >= 1 && x <= 318;
            ASSERT_EQ(Screen()[y * kW + x], inner ? Buf(1)[y * kW + x] : 0x77) << x << "," << y;
        }
    }
}

TEST_F(BuildingBlocks, PaletteHelpers) {
    BuildGradientPalette(5, 0, -5, 60, 20, 15);
    CopyGradientToTarget();
    for (int h = 0; h < 16; ++h) {
        for (int l = 0; l < 16; ++l) {
            for (int c = 0; c < 3; ++c) {
                // The high nibble of a target colour picks the gradient colour and the low nibble
                // has no effect: colours 128 to 143 all equal gradient colour 8.
                ASSERT_EQ(targetPalette[(16 * h + l) * 3 + c], palette[3 * h + c]);
            }
        }
    }
    // Doubling changes both palettes in place, so the comparison above has to come first.
    DoublePalettes();
    EXPECT_EQ(palette[45], 126) << "colour 15 red, 63 doubled";
    EXPECT_EQ(targetPalette[(16 * 8 + 3) * 3], 64) << "colour 8 red, 32 doubled";
}

}  // namespace
