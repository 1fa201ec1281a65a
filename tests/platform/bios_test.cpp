// The BIOS: its timer handler, its keyboard handler, and the video service's mode set.
#include "platform/bios.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"

namespace {

using pc::Machine;
using pc::MachineConfig;

// Drives the BIOS handlers by letting machine time pass, then reads their effects from the BIOS
// data area, the ports, the interrupt controller and the console. Each test builds its own
// machine, with the clock and the key presses set in its configuration beforehand. This helper
// reads the 32-bit tick count at 0040:006C.
uint32_t Ticks(Machine& m) {
    return m.Mem().Read32(0x40, 0x6C);
}

TEST(BiosTest, TheTimerCountsTicksAndCallsTheUserHook) {
    Machine m(MachineConfig{});
    const uint32_t start = Ticks(m);
    // The hook is a plain function pointer and can capture nothing, so its counter is static and
    // is set to 0 for each run.
    static int hooks;
    hooks = 0;
    m.DosServices().SetVector(0x1C, m.DefineCode(
                                        0x2000, [](pc::Regs&, void*) { ++hooks; }, nullptr));
    m.Spend(pc::FromSeconds(1.0));
    // 1,193,182 / 65,536 = 18.2 interrupts a second.
    EXPECT_EQ(hooks, 18);
    EXPECT_EQ(Ticks(m), start + 18);
    EXPECT_EQ(m.PicDevice().InService(), 0) << "the BIOS ends each interrupt";
}

TEST(BiosTest, TheTickCountStartsAtTheTimeOfDayAndWrapsAtMidnight) {
    MachineConfig config;
    config.clockStart = pc::TimeOfDay{23, 59, 59, 80};
    Machine m(config);
    EXPECT_EQ(Ticks(m), 0x1800AFu) << "18.2065 ticks a second since midnight: one to go";
    // 0.1 seconds is about 1.8 tick periods. One tick takes the count from 1,573,039 to the day's
    // full 1,573,040, which is stored as 0.
    m.Spend(pc::FromSeconds(0.1));
    EXPECT_EQ(Ticks(m), 0u) << "the day's 1,573,040th tick is midnight";
    EXPECT_EQ(m.Mem().Read8(0x40, 0x70), 1) << "and says so";
}

TEST(BiosTest, TheKeyboardHandlerTakesEachScanCodeInTurn) {
    MachineConfig config;
    // 0x9E is the release of key 0x1E, with bit 7 set. Both codes are due at the same moment, so
    // the second must wait its turn.
    config.keys = {{pc::FromSeconds(0.1), 0x1E}, {pc::FromSeconds(0.1), 0x9E}};
    Machine m(config);
    m.Spend(pc::FromSeconds(0.2));
    EXPECT_EQ(m.In8(0x60), 0x9E) << "both acknowledged, the last one still in the port";
    EXPECT_EQ(m.PicDevice().InService(), 0);
}

TEST(BiosTest, AModeSetClearsTheScreenKeepsItsModeAndCostsAServiceCall) {
    Machine m(MachineConfig{});
    struct Modes : pc::MachineObserver {
        void VideoModeSet(uint8_t mode, pc::Time, const std::vector<std::string>& text) override {
            seen.push_back({mode, text.empty() ? "" : text[0]});
        }
        std::vector<std::pair<uint8_t, std::string>> seen;
    } modes;
    m.AddObserver(&modes);
    m.DosServices().Write("Hello");
    m.Mem().Segment(0xA000)[100] = 9;
    // Taken after the text is written, so that only the mode set is timed.
    const pc::Time before = m.Now();
    m.BiosServices().SetVideoMode(0x13);
    EXPECT_EQ(m.Now() - before, pc::kServiceCost);
    EXPECT_EQ(m.BiosServices().VideoMode(), 0x13) << "in the data area";
    EXPECT_EQ(m.VideoMode(), 0x13) << "and in the VGA";
    EXPECT_EQ(m.Mem().Segment(0xA000)[100], 0) << "the frame buffer cleared";
    EXPECT_EQ(m.Con().RowText(1), "Hello") << "the text stays on the console";
    m.BiosServices().SetVideoMode(0x03);
    EXPECT_EQ(m.Con().RowText(1), "") << "text mode clears it";
    ASSERT_EQ(modes.seen.size(), 2u);
    EXPECT_EQ(modes.seen[0], std::make_pair(uint8_t(0x13), std::string("Hello")));
    EXPECT_EQ(modes.seen[1].first, 0x03);
}

}  // namespace
