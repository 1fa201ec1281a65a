// The greetings part's steps: the wrapped bump light, the tunnel merge with its mirror, the
// dimming of the layer buffer, and the greeting and colour schedules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "parts/building_blocks.h"
#include "parts/greetings_part.h"
#include "tests/support/bare_machine.h"
#include "tests/support/vector_targets.h"

namespace {

using test::BareMachine;
using GreetingsSteps = BareMachine;

constexpr int kW = 320;

// Every byte is odd, so none can pass for the 0 expected outside the map. Stepping the index by 1
// adds 7 and stepping it by 256 adds 13, before the low bit is set, so a lookup one row or column
// off gives another value.
void FillDistinctMap(uint8_t* map) {
    for (int i = 0; i < 65536; ++i) map[i] = uint8_t((i * 7 + (i >> 8) * 13) | 1);
}

TEST_F(GreetingsSteps, FlatSourceWrapsColumnsAndDarkensRowsOutsideTheMap) {
    FillDistinctMap(Buf(3));
    // A constant source has no slopes, so the byte fetched depends on the pixel's position and the
    // offsets alone.
    std::memset(Buf(0), 123, 65536);
    BumpLightWrapped(0, 0, bufSeg[0], bufSeg[2], bufSeg[3]);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < kW; ++x) {
            // The map is stored column by column, 256 bytes each. Pixel (0, 0) reads column 128,
            // row 127; x = 128 wraps to column 0. Row y + 127 reaches 255 at y = 128, and below
            // that the output is 0, not a wrapped row.
            const uint8_t expected = y <= 128 ? Buf(3)[((x + 128) % 256) * 256 + y + 127] : 0;
            ASSERT_EQ(Buf(2)[y * kW + x], expected) << x << "," << y;
        }
    }
    // The bright middle follows the offsets: column offset 200, row offset 100.
    BumpLightWrapped(200, 100, bufSeg[0], bufSeg[2], bufSeg[3]);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int Y = y - 100 + 127;
            // Adding 256 keeps the left side of % from going negative: x = 0 gives 184. Pixel
            // (200, 100) reads column 128, row 127, the entry that (0, 0) read with zero offsets.
            const uint8_t expected =
                Y >= 0 && Y <= 255 ? Buf(3)[((x + 128 - 200 + 256) % 256) * 256 + Y] : 0;
            ASSERT_EQ(Buf(2)[y * kW + x], expected) << x << "," << y;
        }
    }
}

TEST_F(GreetingsSteps, BumpLightWrappedAgreesWithItsReference) {
    FillDistinctMap(Buf(3));
    // Both int16_t extremes and values on either side of 0 and 256, where wrapping or clipping the
    // map index could go wrong.
    const int16_t offsets[] = {-32768, -300, -1, 0, 6, 70, 134, 255, 256, 600, 32767};
    // A random source, one of 0 and 255 only; then both again under the light map itself.
    for (int round = 0; round < 4; ++round) {
        if (round == 2) WriteLightMap(bufSeg[3]);
        if (round % 2 == 0) FillRandom(bufSeg[0]);
        if (round % 2 == 1) {
            // Neighbours that differ by 0 or 255 give the steepest slopes a byte source can have.
            for (int i = 0; i < 65536; ++i) Buf(0)[i] = (random_() & 1) ? 255 : 0;
        }
        for (int16_t column : offsets) {
            for (int16_t row : offsets) {
                BumpLightWrappedReference(column, row, bufSeg[0], bufSeg[4], bufSeg[3]);
                test::ForEachVectorForm([&](const std::string& form) {
                    BumpLightWrapped(column, row, bufSeg[0], bufSeg[2], bufSeg[3]);
                    // ASSERT leaves only this lambda, so the remaining offsets still run after a
                    // mismatch.
                    ASSERT_EQ(0, std::memcmp(Buf(2), Buf(4), 64000))
                        << column << "," << row << " " << form;
                });
            }
        }
    }
}

TEST_F(GreetingsSteps, TunnelMergeMirrorsTheUpperHalf) {
    // Entry i reads picture byte i + 1000, which holds a value of its own.
    for (int i = 0; i < 65536; ++i) Buf(2)[i] = uint8_t(i % 15 + 1);
    for (int i = 0; i < 32000; ++i) {
        // Table entries are 16-bit offsets, low byte first.
        Buf(1)[2 * i] = uint8_t(i + 1000);
        Buf(1)[2 * i + 1] = uint8_t((i + 1000) >> 8);
    }
    std::memset(Buf(4), 0, 65536);
    // The marker's low nibble is 0, so ORing in any picture value, 1 to 15, would change it.
    Buf(4)[32000] = 0x40;
    TunnelMerge(bufSeg[2], bufSeg[4], bufSeg[1]);
    for (int i = 0; i < 32000; ++i) {
        ASSERT_EQ(Buf(4)[i], Buf(2)[i + 1000]) << i;
        // Entry 0 also lands at offset 64000, one byte past the picture, so the target needs at
        // least 64,001 bytes. The last entry, 31999, mirrors to 32001, which leaves 32000 between
        // the halves.
        ASSERT_EQ(Buf(4)[64000 - i], Buf(2)[i + 1000]) << i;
    }
    EXPECT_EQ(Buf(4)[32000], 0x40) << "offset 32,000 is never written";
    // (x, y) and (320 - x, 199 - y) for x >= 1: pixel (5, 3) is mirrored at (315, 196).
    EXPECT_EQ(Buf(4)[196 * kW + 315], Buf(4)[3 * kW + 5]);
    // The high nibble (the text) survives the OR of values 0..15.
    std::memset(Buf(4), 0xA0, 65536);
    TunnelMerge(bufSeg[2], bufSeg[4], bufSeg[1]);
    EXPECT_EQ(Buf(4)[100] >> 4, 0xA);
}

TEST_F(GreetingsSteps, TableEntryFFFFReadsThePicturesLastByte) {
    std::memset(Buf(1), 0xFF, 64000);
    std::memset(Buf(2), 7, 65536);
    std::memset(Buf(4), 0, 65536);
    Buf(2)[65535] = 0;  // as the part clears it every frame
    TunnelMerge(bufSeg[2], bufSeg[4], bufSeg[1]);
    for (int i = 0; i <= 64000; ++i) ASSERT_EQ(Buf(4)[i], 0) << i;
    Buf(2)[65535] = 9;
    // The first merge left the target all 0, so this OR yields exactly 9.
    TunnelMerge(bufSeg[2], bufSeg[4], bufSeg[1]);
    EXPECT_EQ(Buf(4)[0], 9);
    EXPECT_EQ(Buf(4)[63999], 9);
}

// A table like the tunnel's: depth rows and angle columns around the centre, no texture in
// the middle (0xFFFF).
void FillTunnelLike(uint8_t* table, double twist) {
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < kW; ++x) {
            const double r = std::max(1.0, std::round(std::hypot(160 - x, 100 - y)));
            const int d = int(3200 / r);
            const int a =
                int(std::round(std::atan2(100 - y, 160 - x) * 256 / 3.14159 + twist)) & 255;
            // The picture is 320 bytes a row, with depth as row and angle as column. Radius 18
            // gives depth 177 and is kept; radius 17 gives 188 and becomes 0xFFFF. Kept entries
            // stay at or below 185 * 320 + 255 = 59455, so none collides with that marker.
            const uint16_t entry = d > 185 ? 0xFFFF : uint16_t(d * kW + a);
            table[2 * (y * kW + x)] = uint8_t(entry);
            table[2 * (y * kW + x) + 1] = uint8_t(entry >> 8);
        }
    }
}

TEST_F(GreetingsSteps, TunnelMergeAgreesWithItsReference) {
    // Random tables, tunnel-like ones, and one that reads the picture's last bytes.
    for (int round = 0; round < 6; ++round) {
        FillRandom(bufSeg[1]);
        if (round == 2 || round == 3) FillTunnelLike(Buf(1), 20.0 * round);
        if (round == 4 || round == 5) {
            for (int i = 0; i < 32000; ++i) {
                // Round 4 covers offsets 65500 to 65535. Round 5 starts at 65520 and wraps in 16
                // bits, so i % 36 = 16 gives offset 0.
                const uint16_t entry = uint16_t(65500 + (round == 5 ? 20 : 0) + i % 36);
                Buf(1)[2 * i] = uint8_t(entry);
                Buf(1)[2 * i + 1] = uint8_t(entry >> 8);
            }
        }
        FillRandom(bufSeg[2]);
        FillRandom(bufSeg[4]);
        // The merge ORs into its target, so the reference must start from the same random bytes as
        // the tested code.
        std::memcpy(Buf(3), Buf(4), 65536);
        TunnelMergeReference(bufSeg[2], bufSeg[3], bufSeg[1]);
        const std::vector<uint8_t> start = Copy(bufSeg[4]);
        test::ForEachVectorForm([&](const std::string& form) {
            // Each form changes the target, so the starting bytes are put back before the next one
            // runs.
            std::memcpy(Buf(4), start.data(), 65536);
            TunnelMerge(bufSeg[2], bufSeg[4], bufSeg[1]);
            ASSERT_EQ(Copy(bufSeg[4]), Copy(bufSeg[3])) << "round " << round << " " << form;
        });
    }
}

TEST_F(GreetingsSteps, DimmingHalvesTheTextAndClearsTheTunnel) {
    // The high nibble is shifted right, 15, 7, 3, 1, 0, and the low nibble is cleared on the first
    // pass. The second 0x00 checks that black stays black.
    const uint8_t sequence[] = {0xF9, 0x70, 0x30, 0x10, 0x00, 0x00};
    std::memset(Buf(4), 0xF9, 65536);
    for (size_t i = 1; i < sizeof sequence; ++i) {
        DimLayers(bufSeg[4]);
        EXPECT_EQ(Buf(4)[0], sequence[i]) << "after " << i << " frames";
        EXPECT_EQ(Buf(4)[63999], sequence[i]);
        EXPECT_EQ(Buf(4)[64000], 0xF9) << "only the picture's 64,000 bytes";
    }
}

// Entry n shows from tick 175 + 25n for 8 ticks: entry 14 from 525 to 532. Tick 175 itself shows
// nothing, so entry 0 has only 7. The result is -1 between windows and after entry 15.
TEST(GreetingsSchedule, OneNameEveryTwentyFiveTicks) {
    struct Case {
        int32_t t;
        int entry;
    } cases[] = {{0, -1},   {175, -1}, {176, 0},  {182, 0},  {183, -1}, {199, -1},
                 {200, 1},  {207, 1},  {208, -1}, {525, 14}, {532, 14}, {550, 15},
                 {557, 15}, {558, -1}, {575, -1}, {989, -1}};
    for (const Case& c : cases) EXPECT_EQ(GreetingAt(c.t), c.entry) << "t = " << c.t;
}

// From tick 925 the scale is 64 - (t - 925), down to 1 at 988. Tick 989 gives -1 instead of 0.
TEST(GreetingsSchedule, FadeOut) {
    struct Case {
        int32_t t;
        int scale;
    } cases[] = {{0, 64}, {925, 64}, {926, 63}, {988, 1}, {989, -1}, {990, -1}};
    for (const Case& c : cases) EXPECT_EQ(GreetingsFade(c.t), c.scale) << "t = " << c.t;
}

TEST(GreetingsSchedule, Names) {
    for (int n = 0; n < 15; ++n) {
        const std::string_view name = greetingNames[n];
        EXPECT_GE(name.size(), 3u) << name;
        EXPECT_LE(name.size(), 17u) << name;
        for (char c : name) EXPECT_TRUE(c == ' ' || (c >= 'A' && c <= 'Z')) << name;
        EXPECT_NE(name.front(), ' ') << name;
    }
    // The blank last entry has a window in the schedule, ticks 550 to 557, but draws no letters,
    // so the loop above leaves it out.
    EXPECT_EQ(greetingNames[15], " ");
}

}  // namespace
