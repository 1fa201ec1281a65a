// The screen and palette primitives, the tick clock and the XMS block store, each run on a
// bare machine as the show's code runs on it.
#include <gtest/gtest.h>

#include <cstring>

#include "base/globals.h"
#include "base/palette.h"
#include "base/tick_clock.h"
#include "platform/pc.h"
#include "show/reset.h"
#include "tests/support/show_run.h"
#include "xms/xms.h"

namespace {

// Runs `body` on a fresh machine with the show's state at its start values.
pc::RunResult RunOnMachine(std::function<void()> body,
                           pc::MachineConfig config = test::ShowConfig()) {
    return test::RunBare(config, [body] {
        ResetShowState();
        body();
    });
}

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
        RunOnMachine([&] {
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
        RunOnMachine([&] {
            std::memset(picturePalette, c.c, 768);
            SetPaletteScaled(uint16_t(c.scale), uint16_t(c.offset));
            EXPECT_EQ(Dac()[100], c.expected) << c.scale << "," << c.offset;
        });
    }
}

TEST(PaletteTest, UploadWritesAllColoursInOrder) {
    RunOnMachine([] {
        for (int i = 0; i < 768; ++i) palette[i] = uint8_t(i % 64);
        SetPaletteBlend(0, 0, 64);
        const auto dac = Dac();
        for (int i = 0; i < 768; ++i) ASSERT_EQ(dac[size_t(i)], i % 64) << i;
    });
}

TEST(PaletteTest, GradientPalette) {
    RunOnMachine([] {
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
    RunOnMachine([] {
        WaitRetrace();
        const pc::Time a = pc::CurrentMachine().Now();
        WaitRetrace();
        const pc::Time b = pc::CurrentMachine().Now();
        EXPECT_EQ(a % pc::kVgaFrame, 0);
        EXPECT_EQ(b - a, pc::kVgaFrame);
    });
}

TEST(TickClockTest, GetAndResetFollowTheSoundMode) {
    RunOnMachine([] {
        timerTicks = 10;
        playerTicks = 20;
        soundMode = 0;
        EXPECT_EQ(GetTicks(), 10);
        ResetTicks();
        EXPECT_EQ(timerTicks.load(), 0);
        EXPECT_EQ(playerTicks.load(), 20) << "the other count is left alone";
        soundMode = 1;
        EXPECT_EQ(GetTicks(), 20);
        timerTicks = 5;
        ResetTicks();
        EXPECT_EQ(playerTicks.load(), 0);
        EXPECT_EQ(timerTicks.load(), 5);
    });
}

TEST(TickClockTest, SilentClockRunsAt50HzAndStopsCleanly) {
    const pc::RunResult r = RunOnMachine([] {
        pc::Machine& m = pc::CurrentMachine();
        StartTickClock();
        EXPECT_EQ(m.PitDevice().Divisor(), 23863u);
        ResetTicks();
        EXPECT_EQ(GetTicks(), 0) << "until the next interrupt";
        // A busy wait on the count, as the parts do: n ticks take n / 50.0013 s.
        const pc::Time start = m.Now();
        while (GetTicks() < 500) {
        }
        const double seconds = pc::ToSeconds(m.Now() - start);
        EXPECT_NEAR(seconds, 500 / (1193182.0 / 23863), 1.0 / 50);
        EXPECT_EQ(GetTicks(), 500);
        StopTickClock();
        pc::Halt(0);
    });
    EXPECT_EQ(r.report.vectorsAtEnd[2], r.report.vectorsAtStart[2]);
    EXPECT_EQ(r.report.timerDivisor, 65536u);
}

TEST(XmsTest, WindowCopiesRowsOfAWideTable) {
    RunOnMachine([] {
        ASSERT_EQ(XmsDetect(), 0x0300);
        uint16_t handle = 0, seg = 0;
        ASSERT_TRUE(XmsAlloc(handle, 256));
        seg = pc::DosAllocate(8192).segment;  // 128 KB: room for a window at any offset
        ASSERT_NE(seg, 0);
        // A table of 640 x 200 16-bit entries: entry (row, column) = row * 1000 + column.
        uint8_t* block = pc::CurrentMachine().Xms().BlockData(handle);
        for (int row = 0; row < 200; ++row) {
            for (int col = 0; col < 640; ++col) {
                const uint16_t v = uint16_t(row * 1000 + col);
                block[row * 1280 + col * 2] = uint8_t(v);
                block[row * 1280 + col * 2 + 1] = uint8_t(v >> 8);
            }
        }
        auto entry = [&](uint16_t offset, int index) {
            const uint8_t* p = pc::Seg(seg) + offset;
            return uint16_t(p[2 * index] | (p[2 * index + 1] << 8));
        };
        struct Case {
            int row, column;
            uint16_t dstOffset;
        } cases[] = {{0, 0, 0}, {99, 60, 0}, {51, 320, 0}, {10, 5, 1000}};
        for (const Case& c : cases) {
            std::memset(pc::Seg(seg), 0xEE, 65536);
            XmsGetWindow(handle, uint32_t(c.row) * 1280 + uint32_t(c.column) * 2, c.dstOffset, seg,
                         64000);
            for (int j : {0, 1, 50, 99}) {
                for (int x : {0, 1, 319}) {
                    EXPECT_EQ(entry(c.dstOffset, j * 320 + x),
                              uint16_t((c.row + j) * 1000 + c.column + x))
                        << c.row << "," << c.column << " window row " << j << " col " << x;
                }
            }
            // Contiguous: exactly 64,000 bytes from the destination offset, nothing after.
            EXPECT_EQ(pc::Seg(seg)[c.dstOffset + 64000], 0xEE);
        }
    });
}

TEST(XmsTest, PutAndGetRoundTripAndOddLengthsAreRefused) {
    RunOnMachine([] {
        XmsDetect();
        uint16_t handle = 0;
        ASSERT_TRUE(XmsAlloc(handle, 65));
        const uint16_t seg = pc::DosAllocate(4096).segment;
        uint8_t* buf = pc::Seg(seg);
        for (int i = 0; i < 65536; ++i) buf[i] = uint8_t(i * 7);
        XmsPut(0, seg, handle, 66560 - 65536, 65536);
        std::memset(buf, 0, 65536);
        XmsGet(handle, 66560 - 65536 + 100, 0, seg, 200);
        for (int i = 0; i < 200; ++i) ASSERT_EQ(buf[i], uint8_t((i + 100) * 7));
        // An odd length is refused and the destination stays as it was.
        std::memset(buf, 0x55, 16);
        XmsGet(handle, 0, 0, seg, 15);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[i], 0x55);
        EXPECT_EQ(XmsFreeKb(), 16384 - 65);
    });
}

}  // namespace
