// The first bump part's steps: the bump lighting, the saturating relief sum and the combine
// of the two layers, each fast loop against its plain reference, and the part's tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "parts/building_blocks.h"
#include "parts/first_bump_part.h"
#include "tests/support/bare_machine.h"
#include "tests/support/vector_targets.h"

namespace {

using test::BareMachine;

constexpr int kW = 320;

class FirstBumpSteps : public BareMachine {
  protected:
    // A map whose entries all differ from their neighbours, so that a wrong index shows.
    void FillDistinctMap(int seg) {
        for (int i = 0; i < 65536; ++i) Buf(seg)[i] = uint8_t((i * 7 + (i >> 8) * 13) | 1);
    }
    // Runs both forms of the fast pass and the reference on the same inputs and compares the
    // 64,000 bytes of the output; the inputs and the bytes past the picture stay as they were.
    void ExpectBumpAgrees(int16_t column, int16_t row) {
        const std::vector<uint8_t> height = Copy(bufSeg[3]), map = Copy(bufSeg[2]);
        FillRandom(bufSeg[1]);
        BumpFrameReference(column, row, bufSeg[3], bufSeg[1], bufSeg[2]);
        const std::vector<uint8_t> expected = Copy(bufSeg[1]);
        test::ForEachVectorForm([&](const std::string& form) {
            FillRandom(bufSeg[1]);
            const std::vector<uint8_t> beyond(Buf(1) + 64000, Buf(1) + 65536);
            BumpFrame(column, row, bufSeg[3], bufSeg[1], bufSeg[2]);
            const std::vector<uint8_t> got = Copy(bufSeg[1]);
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + 64000, expected.begin()))
                << "light " << column << "," << row << " " << form;
            ASSERT_TRUE(std::equal(beyond.begin(), beyond.end(), got.begin() + 64000))
                << "wrote past the picture";
            ASSERT_EQ(Copy(bufSeg[3]), height);
            ASSERT_EQ(Copy(bufSeg[2]), map);
        });
    }
};

TEST_F(FirstBumpSteps, FlatReliefLightsTheSquareAroundTheLight) {
    FillDistinctMap(2);
    std::memset(Buf(3), 77, 65536);
    struct Case {
        int16_t column, row;
    } cases[] = {{160, 100}, {0, 0}, {-100, 250}, {400, 300}, {32767, -32768}};
    for (const Case& c : cases) {
        BumpFrame(c.column, c.row, bufSeg[3], bufSeg[1], bufSeg[2]);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < kW; ++x) {
                // nx = ny = 127: u = x + 128 - column, v = y + 127 - row.
                const int u = int16_t(x + 128 - c.column), v = int16_t(y + 127 - c.row);
                const bool lit = u >= 0 && u < 256 && v >= 0 && v < 256;
                ASSERT_EQ(Buf(1)[y * kW + x], lit ? Buf(2)[256 * u + v] : 0)
                    << x << "," << y << " light " << c.column << "," << c.row;
            }
        }
    }
    // The case of the show: light (160, 100) lights columns 32..287 on every row.
    BumpFrame(160, 100, bufSeg[3], bufSeg[1], bufSeg[2]);
    for (int y = 0; y < 200; ++y) {
        EXPECT_EQ(Buf(1)[y * kW + 31], 0);
        EXPECT_NE(Buf(1)[y * kW + 32], 0);
        EXPECT_NE(Buf(1)[y * kW + 287], 0);
        EXPECT_EQ(Buf(1)[y * kW + 288], 0);
    }
}

TEST_F(FirstBumpSteps, SlopesShiftTheLookUp) {
    // A single step in the relief: left neighbour 200, right neighbour 0 gives dx = 200,
    // nx = 100 + 127 = 227; a drop of 255 gives floor(-127.5) + 127 = -1, which wraps to 255.
    FillDistinctMap(2);
    struct Case {
        uint8_t left, right;
        int nx;
    } cases[] = {{200, 0, 227}, {0, 255, 255}, {0, 254, 0}, {255, 0, 254}, {10, 13, 125}};
    for (const Case& c : cases) {
        std::memset(Buf(3), 50, 65536);
        const int x = 100, y = 50;
        Buf(3)[y * kW + x - 1] = c.left;
        Buf(3)[y * kW + x + 1] = c.right;
        // With the light at column x + 1 the map's column is nx itself.
        BumpFrame(x + 1, 0, bufSeg[3], bufSeg[1], bufSeg[2]);
        EXPECT_EQ(Buf(1)[y * kW + x], Buf(2)[256 * c.nx + y + 127])
            << int(c.left) << "/" << int(c.right);
    }
}

TEST_F(FirstBumpSteps, BumpFrameAgreesWithItsReference) {
    FillDistinctMap(2);
    // A random relief over the whole segment (the wrapping neighbours of rows 0 and 199
    // included), then one of only 0 and 255, which drives every slope to its extremes.
    FillRandom(bufSeg[3]);
    for (int column = -300; column <= 640; column += 37) {
        for (int row = -300; row <= 520; row += 41) ExpectBumpAgrees(int16_t(column), int16_t(row));
    }
    for (int i = 0; i < 65536; ++i) Buf(3)[i] = (random_() & 1) ? 255 : 0;
    const int16_t extremes[] = {-32768, -32767, -256, -1, 0, 1, 255, 256, 32767};
    for (int16_t column : extremes) {
        for (int16_t row : extremes) ExpectBumpAgrees(column, row);
    }
    for (int k = 0; k < 64; ++k) ExpectBumpAgrees(int16_t(random_()), int16_t(random_()));
    // A smooth relief of rings, as the part lights it, under a light map.
    for (int i = 0; i < 65536; ++i) {
        const int x = i % kW, y = i / kW;
        Buf(3)[i] = uint8_t(128 + 120 * std::sin(std::hypot(x - 160, y - 100) / 5.0));
    }
    WriteLightMap(bufSeg[2]);
    for (int k = 0; k < 256; k += 5) ExpectBumpAgrees(int16_t(80 + k % 160), int16_t(50 + k % 100));
    for (int16_t column : extremes) ExpectBumpAgrees(column, int16_t(-column));
    // The light map moved to the high nibble, as the opening part keeps it; then maps that
    // differ from the light map in one byte, which must be looked up as they are.
    for (int i = 0; i < 65536; ++i) Buf(2)[i] = uint8_t(Buf(2)[i] << 4);
    for (int k = 0; k < 40; ++k) ExpectBumpAgrees(int16_t(110 + 2 * k), int16_t(50 + k));
    WriteLightMap(bufSeg[2]);
    Buf(2)[127 * 256 + 130] ^= 1;
    ExpectBumpAgrees(160, 100);
    WriteLightMap(bufSeg[2]);
    Buf(2)[65535] = 9;
    ExpectBumpAgrees(0, 0);
}

TEST_F(FirstBumpSteps, SaturatingAddAgreesWithItsReferenceOverEveryPair) {
    for (int half = 0; half < 2; ++half) {
        // 64,000 bytes cover 250 rows of the 256 x 256 pairs per round; two rounds cover all.
        for (int i = 0; i < 64000; ++i) {
            const int pair = half * 32768 + i;
            Buf(0)[i] = uint8_t(pair & 255);
            Buf(3)[i] = uint8_t((pair >> 8) & 255);
        }
        std::memset(Buf(3) + 64000, 0x5A, 1536);
        std::memcpy(Buf(4), Buf(3), 65536);
        SaturatingAddReference(bufSeg[0], bufSeg[4]);
        const std::vector<uint8_t> start = Copy(bufSeg[3]);
        test::ForEachVectorForm([&](const std::string& form) {
            std::memcpy(Buf(3), start.data(), 65536);
            SaturatingAdd(bufSeg[0], bufSeg[3]);
            ASSERT_EQ(Copy(bufSeg[3]), Copy(bufSeg[4])) << form;
        });
        EXPECT_EQ(Buf(3)[65535], 0x5A);
    }
    Buf(0)[0] = 200, Buf(3)[0] = 100;
    Buf(0)[1] = 100, Buf(3)[1] = 100;
    SaturatingAdd(bufSeg[0], bufSeg[3]);
    EXPECT_EQ(Buf(3)[0], 255);
    EXPECT_EQ(Buf(3)[1], 200);
}

TEST_F(FirstBumpSteps, CombineRotatedPutsTheTurnedPictureInTheHighNibble) {
    FillRandom(bufSeg[1], 0x0F);
    std::memset(Screen(), 0xC3, 64000);
    CombineRotated(bufSeg[1], kScreenSeg);
    for (int Y = 0; Y < 200; ++Y) {
        for (int X = 0; X < kW; ++X) {
            const uint8_t got = Screen()[Y * kW + X];
            if (Y < 3 || Y > 194 || X < 1 || X > 318) {
                ASSERT_EQ(got, 0xC3) << "outside the combined area " << X << "," << Y;
                continue;
            }
            ASSERT_EQ(got & 15, Buf(1)[(Y + 2) * kW + X - 1]) << X << "," << Y;
            ASSERT_EQ(got >> 4, Buf(1)[(198 - Y) * kW + 319 - X]) << X << "," << Y;
        }
    }
}

TEST_F(FirstBumpSteps, CombineRotatedAgreesWithItsReference) {
    for (int round = 0; round < 8; ++round) {
        FillRandom(bufSeg[1]);  // whole bytes: the 8-bit sum wraps
        FillRandom(bufSeg[4]);
        std::memcpy(Buf(2), Buf(4), 65536);
        CombineRotatedReference(bufSeg[1], bufSeg[4]);
        test::ForEachVectorForm([&](const std::string& form) {
            std::memcpy(Screen(), Buf(2), 65536);
            CombineRotated(bufSeg[1], kScreenSeg);
            ASSERT_EQ(Copy(kScreenSeg), Copy(bufSeg[4])) << form;
        });
    }
}

TEST_F(FirstBumpSteps, Tables) {
    FillFirstBumpTables();
    EXPECT_EQ(spotRow[0], 100);
    EXPECT_EQ(spotRow[8], 150);
    EXPECT_EQ(spotColumn[0], 240);
    EXPECT_EQ(spotColumn[32], 80);
    EXPECT_EQ(ringRow[32], 50);
    EXPECT_EQ(ringColumn[0], 50);
    EXPECT_EQ(ringColumn[64], 0);
    EXPECT_EQ(crossFade[0], 0) << "only the direct layer";
    EXPECT_EQ(crossFade[128], 32) << "only the turned layer";
    EXPECT_EQ(crossFade[64], 16);
    for (int k = 0; k < 256; ++k) {
        ASSERT_TRUE(spotRow[k] >= 50 && spotRow[k] <= 150);
        ASSERT_TRUE(spotColumn[k] >= 80 && spotColumn[k] <= 240);
        ASSERT_TRUE(ringRow[k] >= 0 && ringRow[k] <= 50);
        ASSERT_TRUE(ringColumn[k] >= 0 && ringColumn[k] <= 50);
        ASSERT_LE(crossFade[k], 32);
    }
}

TEST(FirstBumpFade, ModeOneSchedule) {
    struct Case {
        int32_t t;
        int scale;
    } cases[] = {{0, 0},    {1, 1},   {63, 63},  {64, -1}, {650, -1},
                 {651, 63}, {713, 1}, {714, -1}, {764, -1}};
    for (const Case& c : cases) EXPECT_EQ(FirstBumpFade(c.t), c.scale) << "t = " << c.t;
}

}  // namespace
