// A run of a program on a fresh machine, and its report, built by watching the machine.
#include "platform/runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc.h"

namespace {

// Hands a plain function to RunProgram as the program of a fresh machine and compares the returned
// report, frees and log with the calls that function made. Program is written so that each call
// leaves something to find, and its order matters to the expected times and events. Faulting
// covers a run that ends badly, and the last test attaches its own watcher through RunHooks.
// TickHook is empty because only its address is wanted, as a vector that differs from the one at
// start.
void TickHook() {}

// A program that leaves a trace in every part of the report.
void Program() {
    pc::SetIntVec(0x1C, pc::HandlerAddress(&TickHook));
    const uint16_t a = pc::DosAllocate(10).segment;
    const uint16_t b = pc::DosAllocate(20).segment;
    // Never released, so this is the one block the report still finds held.
    pc::DosAllocate(30);
    pc::WriteLn("Before the picture");
    pc::SetVideoMode(0x13);
    pc::Log("drawing");
    // The later block goes first, which lets the test tell the order of the frees from their
    // segments.
    pc::DosRelease(b);
    pc::DosRelease(a);
    pc::Out8(0x43, 0x34);  // the timer at 50 Hz, left so
    pc::Out8(0x40, 0x37);
    // Low byte 37h, then high byte 5Dh: 5D37h is 23,863, the divisor expected in the report.
    pc::Out8(0x40, 0x5D);
    pc::SetVideoMode(0x03);
    pc::WriteLn("After");
    pc::Halt(3);
}

TEST(RunnerTest, TheReportIsWhatTheRunLeftBehind) {
    const pc::RunResult r = pc::RunProgram(pc::MachineConfig{}, &Program);
    const pc::MachineReport& report = r.report;
    EXPECT_EQ(report.exitCode, 3);
    EXPECT_EQ(report.vectorsAtStart[0], report.vectorsAtEnd[0]) << "INT 8 as found";
    EXPECT_NE(report.vectorsAtStart[2], report.vectorsAtEnd[2]) << "INT 1Ch left hooked";
    EXPECT_EQ(report.timerDivisor, 23863u);
    EXPECT_EQ(report.timerMode, 2);
    EXPECT_EQ(report.videoMode, 0x03);
    EXPECT_EQ(report.dosBlocks.size(), 1u) << "one block still held";
    EXPECT_TRUE(report.xmsBlocks.empty());
    ASSERT_FALSE(report.consoleRows.empty());
    // Setting mode 03h left an empty screen, so "After" stands in the first row. The earlier line
    // survives only in the copy of the screen taken before the first mode change.
    EXPECT_EQ(report.consoleRows[0], "After");
    ASSERT_EQ(report.videoModeChanges.size(), 2u);
    EXPECT_EQ(report.videoModeChanges[0].second, 0x13);
    EXPECT_EQ(report.videoModeChanges[1].second, 0x03);
    EXPECT_LT(report.videoModeChanges[0].first, report.videoModeChanges[1].first);
    ASSERT_EQ(report.consoleBeforeModeChanges.size(), 2u);
    EXPECT_EQ(report.consoleBeforeModeChanges[0][0], "Before the picture");
    EXPECT_EQ(report.endTime, report.videoModeChanges[1].first + pc::kServiceCost)
        << "one call (a line written) after the mode set";
    EXPECT_TRUE(report.fault.empty());
    ASSERT_EQ(r.frees.size(), 2u);
    // Block a takes 10 paragraphs and one more for a header, so b begins 11 segments higher.
    EXPECT_EQ(r.frees[0].id, r.frees[1].id + 11) << "b (after a and its header), then a";
    EXPECT_EQ(r.frees[0].kind, pc::FreeEvent::Kind::kDos);
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_EQ(r.log[0].text, "drawing");
    // Equal times, because logging costs the program nothing and comes straight after the first
    // mode set.
    EXPECT_EQ(r.log[0].time, report.videoModeChanges[0].first);
}

void Faulting() {
    pc::Regs regs;
    // No code has been defined at 7000:0000, so the far call faults; the run then ends with exit
    // code 255 and the address in the fault text.
    pc::CallFar(pc::FarPtr{0x0000, 0x7000}, regs);
}

TEST(RunnerTest, AFaultEndsTheRunAndIsReported) {
    const pc::RunResult r = pc::RunProgram(pc::MachineConfig{}, &Faulting);
    EXPECT_EQ(r.report.exitCode, 255);
    EXPECT_NE(r.report.fault.find("7000:0000"), std::string::npos) << r.report.fault;
}

TEST(RunnerTest, TheHostsObserversAndSinksSeeTheSameRun) {
    // One object takes both roles, so the modes told to an observer and those told to a frame sink
    // can be compared directly.
    struct Watcher : pc::MachineObserver, pc::FrameSink {
        void VideoModeSet(uint8_t mode, pc::Time, const std::vector<std::string>&) override {
            modes.push_back(mode);
        }
        void Finished(int exitCode, const std::string&) override { finished = exitCode; }
        void VideoMode(uint8_t mode, pc::Time) override { sinkModes.push_back(mode); }
        void Frame(const pc::FrameSnapshot&) override {}
        std::vector<uint8_t> modes, sinkModes;
        // A value the program does not exit with, so a missing Finished call would show.
        int finished = -1;
    } watcher;
    pc::RunHooks hooks;
    hooks.frames.push_back(&watcher);
    // The machine is created inside RunProgram, so this hook is where the test gets hold of it to
    // add an observer before the program's calls.
    hooks.prepare = [&](pc::Machine& m) { m.AddObserver(&watcher); };
    pc::RunProgram(pc::MachineConfig{}, &Program, hooks);
    EXPECT_EQ(watcher.modes, (std::vector<uint8_t>{0x13, 0x03}));
    EXPECT_EQ(watcher.sinkModes, watcher.modes);
    EXPECT_EQ(watcher.finished, 3);
}

}  // namespace
