// The machine: the BIOS timer handler, masked interrupts and vectors that lead nowhere.
#include "platform/machine.h"

#include <gtest/gtest.h>

namespace {

using pc::Machine;
using pc::MachineConfig;

TEST(InterruptTest, TheBiosTimerCountsAndCallsTheUserHook) {
    Machine m(MachineConfig{});
    const uint32_t start = m.Mem().Read32(0x40, 0x6C);
    static int hooks;
    hooks = 0;
    const pc::FarPtr hook = m.DefineCode(
        0x2000, [](pc::Regs&, void*) { ++hooks; }, nullptr);
    m.DosServices().SetVector(0x1C, hook);
    m.Spend(pc::FromSeconds(1.0));
    // 1,193,182 / 65,536 = 18.2 interrupts a second.
    EXPECT_EQ(hooks, 18);
    EXPECT_EQ(m.Mem().Read32(0x40, 0x6C), start + 18);
    EXPECT_EQ(m.PicDevice().InService(), 0) << "the BIOS ends each interrupt";
}

TEST(InterruptTest, MaskedInterruptsWaitForSti) {
    Machine m(MachineConfig{});
    static int hooks;
    hooks = 0;
    m.DosServices().SetVector(0x1C, m.DefineCode(
                                        0x2000, [](pc::Regs&, void*) { ++hooks; }, nullptr));
    m.Cli();
    m.Spend(pc::FromSeconds(0.5));
    EXPECT_EQ(hooks, 0);
    m.Sti();
    EXPECT_EQ(hooks, 1) << "one request was pending; the edges meanwhile are lost";
}

TEST(InterruptTest, AVectorToNowhereIsAFault) {
    Machine m(MachineConfig{});
    m.DosServices().SetVector(0x1C, pc::FarPtr{0x1234, 0x5000});
    EXPECT_THROW(m.Spend(pc::FromSeconds(0.1)), pc::MachineFault);
}

}  // namespace
