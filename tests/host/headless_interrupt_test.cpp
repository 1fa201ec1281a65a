// Without a window an interrupt ends the run as Esc ends it: Esc is pressed where the program
// next waits (its handler has it within a frame), and again every tenth of a second until it
// is taken; a program that never takes it is stopped a bounded time later.
#include <gtest/gtest.h>

#include <functional>

#include "host/interrupt.h"
#include "host/outputs.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/runner.h"
#include "tests/support/show_run.h"

namespace {

// The machine time of each Esc the program's keyboard handler took; the program ends on the
// first, or never.
std::vector<pc::Time> escSeen;
bool takesEsc = true;
pc::Time interruptAt = -1;

void KeyboardHandler() {
    const uint8_t code = pc::In8(0x60);
    const uint8_t control = pc::In8(0x61);
    pc::Out8(0x61, control | 0x80);
    pc::Out8(0x61, control);
    if (code == pc::kScanEsc) escSeen.push_back(pc::CurrentMachine().Now());
    pc::Out8(0x20, 0x20);
}

void WaitsForEsc() {
    const pc::FarPtr saved = pc::GetIntVec(0x09);
    pc::SetIntVec(0x09, pc::HandlerAddress(&KeyboardHandler));
    while (!(takesEsc && !escSeen.empty())) {
        if (pc::CurrentMachine().Now() >= interruptAt && !host::InterruptRequested()) {
            host::RequestStop();  // as an output that failed asks, without a signal
        }
        pc::In8(0x3DA);  // a poll of the retrace bit: the program waits here
        pc::In8(0x3DA);
    }
    pc::SetIntVec(0x09, saved);
}

// A headless run's outputs around `run` (its hooks given, plus `extra` frame sinks), the
// interrupt state fresh before and after.
pc::RunResult RunHeadless(const std::function<pc::RunResult(const pc::RunHooks&)>& run,
                          pc::FrameSink* extra = nullptr) {
    host::ResetInterruptForTest();
    host::HostOptions options;
    options.quiet = true;
    const host::RunMode mode;
    host::RunOutputs outputs(options, mode, [](pc::Time) { return 0.0; });
    std::string error;
    EXPECT_EQ(outputs.Open(error), 0) << error;
    pc::RunHooks hooks = outputs.Hooks();
    if (extra) hooks.frames.push_back(extra);
    const pc::RunResult result = run(hooks);
    host::ResetInterruptForTest();
    return result;
}

pc::RunResult RunInterrupted(bool takes) {
    escSeen.clear();
    takesEsc = takes;
    interruptAt = pc::FromSeconds(1);
    return RunHeadless([](const pc::RunHooks& hooks) {
        return pc::RunProgram(pc::MachineConfig{}, &WaitsForEsc, hooks);
    });
}

TEST(HeadlessInterruptTest, EscIsPressedAtTheMachineTimeOfTheInterrupt) {
    const pc::RunResult r = RunInterrupted(true);
    EXPECT_EQ(r.report.exitCode, 0) << "the program ended by itself, on Esc";
    ASSERT_EQ(escSeen.size(), 1u);
    EXPECT_GE(escSeen[0], interruptAt);
    EXPECT_LE(escSeen[0], interruptAt + pc::kVgaFrame) << "at the program's next wait";
}

TEST(HeadlessInterruptTest, AProgramThatIgnoresEscIsStoppedWithinTheBound) {
    const pc::RunResult r = RunInterrupted(false);
    EXPECT_EQ(r.report.exitCode, 130);
    ASSERT_GE(escSeen.size(), 2u) << "pressed again";
    EXPECT_NEAR(pc::ToSeconds(escSeen[1] - escSeen[0]), 0.1, 0.01);
    EXPECT_LE(r.report.endTime, interruptAt + host::kInterruptMachineBound + pc::FromSeconds(0.1));
}

// The show does not read Esc while the logo's run begins (its title fades in and flashes for
// some 6 s from 27.4 s): an interrupt there still ends the show through its own shutdown.
TEST(HeadlessInterruptTest, TheShowEndsCleanWhereItReadsEscOnlySecondsLater) {
    struct InterruptAt : pc::FrameSink {
        void Frame(const pc::FrameSnapshot& f) override {
            if (f.time >= pc::FromSeconds(28.5) && !host::InterruptRequested()) host::RequestStop();
        }
    } interrupt;
    const pc::RunResult r = RunHeadless(
        [](const pc::RunHooks& hooks) { return test::RunShow(test::ShowConfig(), hooks); },
        &interrupt);
    EXPECT_GT(r.report.endTime, pc::FromSeconds(31)) << "Esc was taken only later";
    EXPECT_EQ(r.report.videoMode, 0x03);
    EXPECT_EQ(r.report.timerDivisor, 65536u);
    EXPECT_TRUE(r.report.dosBlocks.empty());
    EXPECT_TRUE(r.report.xmsBlocks.empty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.report.vectorsAtEnd[i].segment, r.report.vectorsAtStart[i].segment) << i;
        EXPECT_EQ(r.report.vectorsAtEnd[i].offset, r.report.vectorsAtStart[i].offset) << i;
    }
}

}  // namespace
