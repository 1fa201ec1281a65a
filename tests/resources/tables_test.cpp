// The precalculated tables as the loading stores them in XMS: the values the rules list, a few
// properties of whole tables, and a digest of each table in tests/golden/tables.txt.
#include "resources/tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/dos.h"
#include "base/globals.h"
#include "base/palette.h"
#include "platform/pc.h"
#include "show/reset.h"
#include "tests/support/golden.h"
#include "tests/support/show_run.h"
#include "xms/xms.h"

namespace {

struct Tables {
    int exitCode = -1;
    std::vector<uint8_t> ring, warp, tunnel, block4;
};

std::vector<uint8_t> Block(uint16_t handle, uint32_t bytes) {
    const uint8_t* data = pc::CurrentMachine().Xms().BlockData(handle);
    return {data, data + bytes};
}

const Tables& Built() {
    static const Tables t = [] {
        Tables r;
        r.exitCode = test::RunWithStartUp(test::ShowConfig(), [&r] {
                         r.ring = Block(xmsHandle[0], 640 * 400);
                         r.warp = Block(xmsHandle[2], 1280 * 200);
                         r.tunnel = Block(xmsHandle[3], 640 * 100);
                         r.block4 = Block(xmsHandle[4], 3584);
                     }).report.exitCode;
        return r;
    }();
    return t;
}

uint8_t Ring(int x, int y) {
    return Built().ring[size_t(y) * 640 + x];
}
uint16_t Word(const std::vector<uint8_t>& table, size_t index) {
    return uint16_t(table[2 * index] | (table[2 * index + 1] << 8));
}
uint16_t Warp(int x, int y) {
    return Word(Built().warp, size_t(y) * 640 + x);
}
uint16_t Tunnel(int x, int y) {
    return Word(Built().tunnel, size_t(y) * 320 + x);
}

TEST(RingPicture, LevelsRingsAndTiling) {
    EXPECT_EQ(RingLevel(0), 0);
    EXPECT_EQ(RingLevel(4), 4);   // sin = 1: the full level
    EXPECT_EQ(RingLevel(12), 0);  // sin = -1
    for (int i = 0; i < 256; ++i) EXPECT_LE(RingLevel(i), i);

    ASSERT_EQ(Built().exitCode, 0);
    // Next to the centre d = 2: T[253].
    EXPECT_EQ(RingLevel(253), 10);
    EXPECT_EQ(Ring(159, 99), 10);
    EXPECT_EQ(Ring(160, 100), 10);
    for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {0, 199}, {319, 199}}) {
        EXPECT_EQ(Ring(x, y), 0) << x << "," << y;
    }
    // The quadrant mirrored four ways, the picture tiled 2 x 2.
    bool mirrored = true, tiled = true;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            mirrored &= Ring(x, y) == Ring(319 - x, y) && Ring(x, y) == Ring(x, 199 - y);
            tiled &= Ring(x, y) == Ring(x + 320, y) && Ring(x, y) == Ring(x, y + 200) &&
                     Ring(x, y) == Ring(x + 320, y + 200);
        }
    }
    EXPECT_TRUE(mirrored);
    EXPECT_TRUE(tiled);
}

TEST(WarpTable, ListedEntriesAndTheCentre) {
    ASSERT_EQ(Built().exitCode, 0);
    // The centre shows itself whatever the zoom; at (0, 0) z = 199, (u, v) = (58, 36).
    EXPECT_EQ(Warp(160, 100), 0);
    EXPECT_EQ(Warp(0, 0), 11578);
    // The second period of B: columns 320..639 have the same wobble as 0..319, but their own
    // distance from the centre. At (480, 100): z = A[100] + B[480] + 160 = -27 + 4 + 160 = 137,
    // u = (320 x 128) div 137 + 160 = 458, v = 100: entry 458 - 480 = -22.
    EXPECT_EQ(Warp(480, 100), uint16_t(-22));
    // At (639, 199): z = A[199] + B[639] + 160 = 35 + 3 + 160 = 198, u = 61,312 div 198 + 160 =
    // 469, v = 12,672 div 198 + 100 = 164: (164 x 320 + 469) - (199 x 320 + 639) = -11,370.
    EXPECT_EQ(Warp(639, 199), uint16_t(-11370));
}

TEST(TunnelTable, NoTextureNearTheCentreAndListedEntries) {
    ASSERT_EQ(Built().exitCode, 0);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 320; ++x) {
            const double r = std::round(std::hypot(160.0 - x, 100.0 - y));
            EXPECT_EQ(Tunnel(x, y) == 0xFFFF, r <= 17) << x << "," << y;
        }
    }
    EXPECT_EQ(Tunnel(0, 99), 6401);    // r = 160, d = 20, a = 1
    EXPECT_EQ(Tunnel(160, 0), 10368);  // r = 100, d = 32, a = 128
    // The mirror: (320 - x, y) holds d x 320 + 256 - a.
    EXPECT_EQ(Tunnel(319, 99), 20 * 320 + 256 - 1);
    EXPECT_EQ(Tunnel(160, 82), 177 * 320 + 128);  // r = 18: 3200 div 18 = 177
    EXPECT_EQ(Tunnel(160, 83), 0xFFFF);           // r = 17: 188
}

TEST(WaveAndPalettes, ValuesAndLayouts) {
    const Tables& t = Built();
    ASSERT_EQ(t.exitCode, 0);
    EXPECT_EQ(int16_t(Word(t.block4, 0)), 70);
    EXPECT_EQ(int16_t(Word(t.block4, 32)), 134);
    EXPECT_EQ(int16_t(Word(t.block4, 96)), 6);
    EXPECT_EQ(int16_t(Word(t.block4, 128)), 70);
    const uint8_t* high = t.block4.data() + kWavePaletteHighOffset;
    const uint8_t* low = t.block4.data() + kWavePaletteLowOffset;
    // Gradient 1 (5, 0, -5, 60, 20, 15) in the high-nibble layout: bank h is colour h.
    const uint8_t colour1[3] = {8, 1, 0}, colour8[3] = {32, 11, 4}, colour15[3] = {63, 59, 50};
    for (int l = 0; l < 16; ++l) {
        EXPECT_EQ(std::memcmp(high + (16 + l) * 3, colour1, 3), 0);
        EXPECT_EQ(std::memcmp(high + (128 + l) * 3, colour8, 3), 0);
        EXPECT_EQ(std::memcmp(high + (240 + l) * 3, colour15, 3), 0);
        EXPECT_EQ(high[l * 3] | high[l * 3 + 1] | high[l * 3 + 2], 0);
    }
    // Gradient 2 in the low-nibble layout: every bank the same 16 colours, colour 0 black.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(std::memcmp(low + i * 3, low + (i % 16) * 3, 3), 0);
    }
    EXPECT_EQ(low[0] | low[1] | low[2], 0);
}

TEST(Tables, GoldenDigests) {
    const Tables& t = Built();
    ASSERT_EQ(t.exitCode, 0);
    test::GoldenManifest golden("tables.txt");
    golden.Check("ringPicture", t.ring.data(), t.ring.size());
    golden.Check("warpTable", t.warp.data(), t.warp.size());
    golden.Check("tunnelTable", t.tunnel.data(), t.tunnel.size());
    golden.Check("waveTable", t.block4.data(), 512);
    golden.Check("gradientHigh", t.block4.data() + kWavePaletteHighOffset, 768);
    golden.Check("gradientLow", t.block4.data() + kWavePaletteLowOffset, 768);
}

// The progress bar: 13 dots over the four warp quarters (the shared counter left at 10), 10
// for the rings with a counter of their own, 10 for the tunnel after it clears the shared
// counter, none for the wave table.
TEST(Tables, ProgressDotsPerBuilder) {
    std::vector<int> dots;
    int counterAfterWarp = -1;
    const pc::RunResult run = test::RunBare(test::ShowConfig(), [&] {
        ResetShowState();
        xmsVersion = XmsDetect();
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(XmsAlloc(xmsHandle[i], kXmsBlockKb[i]));
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(DosAlloc(bufSeg[i], kBufParagraphs));
        pc::GotoXY(1, 1);
        auto column = [] { return pc::CurrentMachine().Con().CursorColumn(); };
        int before = column();
        auto step = [&] {
            dots.push_back(column() - before);
            before = column();
        };
        BuildWarpTable(0, 0);
        BuildWarpTable(0, 100);
        BuildWarpTable(320, 0);
        BuildWarpTable(320, 100);
        counterAfterWarp = progressCount;
        step();
        BuildRingPicture(bufSeg[0]);
        step();
        BuildTunnelTable();
        step();
        BuildWaveAndPalettes();
        step();
    });
    ASSERT_EQ(run.report.exitCode, 0) << run.report.fault;
    EXPECT_EQ(dots, (std::vector<int>{13, 10, 10, 0}));
    EXPECT_EQ(counterAfterWarp, 10);
    EXPECT_EQ(run.report.consoleRows[0], std::string(33, '.'));
}

}  // namespace
