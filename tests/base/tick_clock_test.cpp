// The show's 50 Hz clock on a bare machine: the two counts and the silent clock's hook.
#include "base/tick_clock.h"

#include <gtest/gtest.h>

#include "base/globals.h"
#include "platform/pc.h"
#include "tests/support/show_run.h"

namespace {

TEST(TickClockTest, GetAndResetFollowTheSoundMode) {
    test::RunFromLoad([] {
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
    const pc::RunResult r = test::RunFromLoad([] {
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

// A stop before the start leaves INT 1Ch and the timer as they were (it would install the null
// vector saved by no start); after a start, a second stop changes nothing either.
TEST(TickClockTest, StopWithoutAStartChangesNothing) {
    test::RunFromLoad([] {
        pc::Machine& m = pc::CurrentMachine();
        const pc::FarPtr before = pc::GetIntVec(0x1C);
        const uint32_t divisor = m.PitDevice().Divisor();
        StopTickClock();
        EXPECT_EQ(pc::GetIntVec(0x1C), before);
        EXPECT_EQ(m.PitDevice().Divisor(), divisor);
        StartTickClock();
        StopTickClock();
        const pc::FarPtr hookedSince = pc::HandlerAddress(&TickHandler);
        pc::SetIntVec(0x1C, hookedSince);
        StopTickClock();
        EXPECT_EQ(pc::GetIntVec(0x1C), hookedSince) << "the second stop leaves the vector alone";
        pc::SetIntVec(0x1C, before);
        pc::Halt(0);
    });
}

}  // namespace
