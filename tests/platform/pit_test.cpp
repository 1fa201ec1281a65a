// The timer, channel 0, programmed through its ports as a program programs it.
#include "platform/pit.h"

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pic.h"

namespace {

// The present as a test sets it, and a count of the times it was told the next edge moved.
struct TestClock : pc::Clock {
    pc::Time Now() const override { return now; }
    void Reschedule() override { ++reschedules; }
    pc::Time now = 0;
    int reschedules = 0;
};

TEST(PitTest, EachPeriodEndsWithIrq0AtTheControllerAndAMovedEdgeTellsTheClock) {
    TestClock clock;
    pc::Pic pic;
    pc::Pit pit(clock, pic);
    EXPECT_EQ(pit.NextIrq(), 65536 * pc::kPitCycle) << "the BIOS rate from time 0";
    pit.RunUntil(pit.NextIrq() - 1);
    EXPECT_EQ(pic.Deliverable(), -1);
    pit.RunUntil(pit.NextIrq());
    EXPECT_EQ(pic.Deliverable(), 0) << "raised by the timer itself";
    EXPECT_EQ(pit.NextIrq(), 2 * 65536 * pc::kPitCycle);

    clock.now = 1000 * pc::kPitCycle;
    pit.Out8(0x43, 0x34);
    pit.Out8(0x40, 100);
    EXPECT_EQ(clock.reschedules, 0) << "half a count changes nothing yet";
    pit.Out8(0x40, 0);
    EXPECT_EQ(clock.reschedules, 1);
    EXPECT_EQ(pit.NextIrq(), 1100 * pc::kPitCycle) << "a new count starts now";
    pit.Out8(0x40, 50);
    pit.Out8(0x40, 0);
    EXPECT_EQ(clock.reschedules, 1) << "without a control word it waits for the period's end";
    pit.RunUntil(1100 * pc::kPitCycle);
    EXPECT_EQ(pit.NextIrq(), 1150 * pc::kPitCycle);
}

using pc::Machine;
using pc::MachineConfig;

TEST(PitTest, InterruptsComeAtTheProgrammedRate) {
    Machine m(MachineConfig{});
    EXPECT_EQ(m.PitDevice().Divisor(), 65536u) << "the BIOS rate at start";
    // Mode 2, low then high byte: 23,863 -> 50.0013 Hz.
    m.Out8(0x43, 0x34);
    m.Out8(0x40, 0x37);
    m.Out8(0x40, 0x5D);
    EXPECT_EQ(m.PitDevice().Divisor(), 23863u);
    EXPECT_EQ(m.PitDevice().Mode(), 2);
    const pc::Time t0 = m.Now();
    EXPECT_EQ(m.PitDevice().NextIrq(), t0 + 23863 * pc::kPitCycle);
    // Without a control word a new count waits for the end of the running period.
    m.Out8(0x40, 0);
    m.Out8(0x40, 0);
    EXPECT_EQ(m.PitDevice().Divisor(), 23863u);
    EXPECT_EQ(m.PitDevice().ReloadValue(), 65536u);
    m.Spend(24000 * pc::kPitCycle);
    EXPECT_EQ(m.PitDevice().Divisor(), 65536u);
}

}  // namespace
