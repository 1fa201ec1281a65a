// The timer, channel 0, programmed through its ports as a program programs it.
#include <gtest/gtest.h>

#include "platform/machine.h"

namespace {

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
