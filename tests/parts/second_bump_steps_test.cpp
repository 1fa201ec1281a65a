// The second bump part's steps: the displacement through the warp window, the average with the
// screen, the centre copy, and the text and colour schedules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "parts/second_bump_part.h"
#include "tests/support/bare_machine.h"
#include "tests/support/vector_targets.h"

namespace {

using test::BareMachine;
using SecondBumpSteps = BareMachine;

// Checks the steps on small cases with known bytes and, for the displacement and the blend,
// compares each vector form with a reference routine over large inputs. Sources, tables and
// results sit in separate numbered buffers of the bare machine, so a result can be compared while
// its inputs are still intact. The text shift, the poem lines and the fade are checked on their
// own, without a machine.
constexpr int kW = 320;

// Stores entry x of table row j as a 16-bit word, low byte first. An entry is an offset added to
// the pixel's own position modulo 65,536, so 0xFFFF means one pixel back.
void SetEntry(uint8_t* table, int j, int x, uint16_t w) {
    table[2 * (kW * j + x)] = uint8_t(w);
    table[2 * (kW * j + x) + 1] = uint8_t(w >> 8);
}

TEST_F(SecondBumpSteps, DisplaceImageReadsEachTableRowForTwoPictureRows) {
    FillRandom(bufSeg[0]);
    std::memset(Buf(1), 0, 65536);
    SetEntry(Buf(1), 0, 0, 5);        // rows 0 and 1, column 0: five pixels to the right
    SetEntry(Buf(1), 10, 7, 0xFFFF);  // rows 20 and 21, column 7: one to the left
    // The upper row's pixel is at 198 x 320 + 319 = 63,679; 2000 further is 65,679, which wraps to
    // byte 143.
    SetEntry(Buf(1), 99, 319, 2000);  // rows 198 and 199, column 319: wraps past 65,535
    DisplaceImage(bufSeg[0], bufSeg[2], bufSeg[1]);
    const uint8_t* src = Buf(0);
    const uint8_t* dst = Buf(2);
    EXPECT_EQ(dst[0], src[5]);
    EXPECT_EQ(dst[kW], src[kW + 5]);
    EXPECT_EQ(dst[20 * kW + 7], src[20 * kW + 6]);
    EXPECT_EQ(dst[21 * kW + 7], src[21 * kW + 6]);
    EXPECT_EQ(dst[198 * kW + 319], src[(198 * kW + 319 + 2000) % 65536]);
    EXPECT_EQ(dst[199 * kW + 319], src[(199 * kW + 319 + 2000) % 65536]);
    EXPECT_EQ(dst[1], src[1]) << "a zero entry shows the pixel itself";
}

// A table like the warp window: a zoom towards the centre wobbled along both axes, whose
// neighbouring entries mostly differ by 0 or -1 and now and then by a row of 320.
void FillWarpLike(uint8_t* table, int phase) {
    for (int j = 0; j < 100; ++j) {
        for (int x = 0; x < kW; ++x) {
            const int y = 2 * j;
            // z stays between 102 and 218, so the divisions below are never by zero.
            const int z = int(160 + 30 * std::cos((y + phase) * 0.031) + 28 * std::sin(x * 0.02));
            const int u = (x - 160) * 128 / z + 160, v = (y - 100) * 128 / z + 100;
            // The entry is the source position less the pixel's own. Sources outside the picture
            // give negative or large values, which the cast to 16 bits wraps just as the
            // displacement does.
            SetEntry(table, j, x, uint16_t((v * kW + u) - (y * kW + x)));
        }
    }
}

TEST_F(SecondBumpSteps, DisplaceImageAgreesWithItsReference) {
    // Whole random entries; small random ones; smooth warp-like tables; and one whose sources
    // run up to the segment's last byte and wrap past it.
    for (int round = 0; round < 8; ++round) {
        FillRandom(bufSeg[0]);
        FillRandom(bufSeg[1]);
        if (round == 1) {
            // Here i runs through all 32,000 entries as if they were one long row, since SetEntry
            // only adds x to 320 j.
            for (int i = 0; i < 32000; ++i)
                SetEntry(Buf(1), 0, i, uint16_t(int(random_() % 4001) - 2000));
        } else if (round >= 2 && round <= 5) {
            FillWarpLike(Buf(1), 40 * round);
        } else if (round >= 6) {
            for (int j = 0; j < 100; ++j) {
                for (int x = 0; x < kW; ++x) {
                    // Every source lies within 40 bytes below the end, or (round 7) just past it.
                    const int p = 2 * kW * j + x;
                    // x % 40 runs over 0..39, so the upper picture row reads bytes 65,496 to
                    // 65,535 in round 6. In round 7 it reads up to 65,565, which wraps to byte 29.
                    // The lower row shares the entry and reads 320 bytes further on.
                    SetEntry(Buf(1), j, x, uint16_t(65496 + (round == 7 ? 30 : 0) + x % 40 - p));
                }
            }
        }
        DisplaceImageReference(bufSeg[0], bufSeg[4], bufSeg[1]);
        test::ForEachVectorForm([&](const std::string& form) {
            // Fresh random bytes hide the previous form's result, so a form that leaves pixels
            // unwritten cannot pass on what another one drew.
            FillRandom(bufSeg[2]);
            DisplaceImage(bufSeg[0], bufSeg[2], bufSeg[1]);
            ASSERT_EQ(0, std::memcmp(Buf(2), Buf(4), 64000)) << "round " << round << " " << form;
        });
    }
}

TEST_F(SecondBumpSteps, BlendWithScreenCases) {
    struct Case {
        uint8_t frame, screen, expected;
    } cases[] = {
        {0x09, 0x02, 0x05},  // rounded down
        {0xA9, 0x72, 0xA5},  // the text's high nibble, the screen's ignored
        {0x04, 0x09, 0x06}, {0x0F, 0x0F, 0x0F}, {0xFF, 0xF0, 0xF7}, {0x00, 0xFF, 0x07},
    };
    for (const Case& c : cases) {
        std::memset(Buf(4), c.frame, 65536);
        std::memset(Screen(), c.screen, 64000);
        BlendWithScreen(bufSeg[4], bufSeg[1], kScreenSeg);
        EXPECT_EQ(Buf(1)[0], c.expected) << std::hex << int(c.frame) << " over " << int(c.screen);
        EXPECT_EQ(Buf(1)[63999], c.expected);
    }
}

TEST_F(SecondBumpSteps, BlendWithScreenAgreesWithItsReferenceOverEveryPair) {
    for (int half = 0; half < 2; ++half) {
        for (int i = 0; i < 64000; ++i) {
            // A picture holds 64,000 pixels but there are 65,536 pairs of bytes, so two
            // overlapping runs are needed: 0 to 63,999, then 32,768 onwards, which takes in the
            // rest.
            const int pair = half * 32768 + i;
            Buf(4)[i] = uint8_t(pair & 255);
            Screen()[i] = uint8_t(pair >> 8);
        }
        FillRandom(bufSeg[2]);
        const std::vector<uint8_t> start = Copy(bufSeg[2]);
        BlendWithScreenReference(bufSeg[4], bufSeg[2], kScreenSeg);
        test::ForEachVectorForm([&](const std::string& form) {
            // Each form starts from the bytes the reference started from, so whatever both leave
            // alone compares equal and a stray write shows.
            std::memcpy(Buf(1), start.data(), 65536);
            BlendWithScreen(bufSeg[4], bufSeg[1], kScreenSeg);
            ASSERT_EQ(Copy(bufSeg[1]), Copy(bufSeg[2])) << form;
        });
    }
}

TEST_F(SecondBumpSteps, CopyCentreFrameLeavesTheBorder) {
    FillRandom(bufSeg[2]);
    std::memset(Screen(), 0x11, 64000);
    CopyCentreFrame(bufSeg[2], kScreenSeg);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < kW; ++x) {
            // The copy covers rows 3 to 196 and columns 1 to 318; outside them the 0x11 filled in
            // beforehand must survive.
            const bool centre = y >= 3 && y <= 196 && x >= 1 && x <= 318;
            ASSERT_EQ(Screen()[y * kW + x], centre ? Buf(2)[y * kW + x] : 0x11) << x << "," << y;
        }
    }
}

TEST(SecondBumpText, ShiftOverEachLinesHundredTicks) {
    for (int32_t line : {0, 3, 12}) {
        // The shift peaks where one line gives way to the next: 3 at tick 99, 4 at tick 100, 3 at
        // tick 101. It rests at 0 from tick 13 to tick 87 of each line.
        for (int f = 0; f < 100; ++f) {
            int expected = 0;
            if (f == 0)
                expected = 4;
            else if (f <= 4)
                expected = 3;
            else if (f <= 8)
                expected = 2;
            else if (f <= 12)
                expected = 1;
            else if (f <= 87)
                expected = 0;
            else if (f <= 91)
                expected = 1;
            else if (f <= 95)
                expected = 2;
            else
                expected = 3;
            ASSERT_EQ(TextShift(100 * line + f), expected) << "f = " << f;
        }
    }
}

TEST(SecondBumpText, TheModesTexts) {
    EXPECT_EQ(poemLines[0], " ");
    EXPECT_EQ(poemLines[9], " ");
    EXPECT_EQ(poemLines[10], " ");
    for (int n = 1; n <= 8; ++n) {
        const std::string_view line = poemLines[n];
        EXPECT_GE(line.size(), 1u);
        EXPECT_LE(line.size(), 20u) << line;
        EXPECT_NE(line, " ");
        for (char c : line) EXPECT_TRUE(c == ' ' || (c >= 'A' && c <= 'Z')) << line;
    }
    for (const std::string_view line : blankLines) EXPECT_EQ(line, " ");
}

TEST(SecondBumpFade, Schedules) {
    struct Case {
        uint8_t mode;
        int32_t t;
        // In mode 2 the scale is 814 - t from tick 751 on: 63 at first and 1 at tick 813. From 814
        // it is -1 and not 0, hence the signed type. Mode 1 keeps 64 throughout these cases.
        int scale;
    } cases[] = {{2, 0, 64},   {2, 750, 64}, {2, 751, 63}, {2, 813, 1},   {2, 814, -1},
                 {2, 830, -1}, {1, 0, 64},   {1, 814, 64}, {1, 1256, 64}, {7, 751, 63}};
    for (const Case& c : cases) {
        EXPECT_EQ(SecondBumpFade(c.mode, c.t), c.scale) << "mode " << int(c.mode) << " t " << c.t;
    }
}

}  // namespace
