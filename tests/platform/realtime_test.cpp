// The real clock: the host's time drives the machine, a timer thread delivers the interrupts
// while the program runs, and the program's polling loops sleep instead of spinning. These
// tests check behaviour, not speed; their bounds are wide enough for a loaded machine.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "base/palette.h"
#include "base/tick_clock.h"
#include "platform/pc.h"
#include "show/reset.h"
#include "tests/support/show_run.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double HostSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

pc::MachineConfig RealTime() {
    pc::MachineConfig config = test::ShowConfig();
    config.realTime = true;
    return config;
}

TEST(RealTimeTest, SilentClockTicksAt50HzWithoutBurningTheProcessor) {
    double elapsed = 0, cpu = 0;
    test::RunBare(RealTime(), [&] {
        ResetShowState();
        StartTickClock();
        ResetTicks();
        const double start = HostSeconds(), cpuStart = CpuSeconds();
        while (GetTicks() < 15) {
        }
        elapsed = HostSeconds() - start;
        cpu = CpuSeconds() - cpuStart;
        StopTickClock();
    });
    EXPECT_GT(elapsed, 0.25);  // 15 ticks are 0.3 s
    EXPECT_LT(elapsed, 1.5);
    EXPECT_LT(cpu, elapsed * 0.5) << "a busy wait on the count sleeps between interrupts";
}

TEST(RealTimeTest, MaskedInterruptsWaitUntilSti) {
    int32_t duringCli = -1, afterSti = -1;
    test::RunBare(RealTime(), [&] {
        ResetShowState();
        StartTickClock();
        while (GetTicks() < 2) {
        }
        pc::Cli();
        const int32_t before = timerTicks.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        duringCli = timerTicks.load() - before;
        pc::Sti();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        afterSti = timerTicks.load() - before;
        StopTickClock();
    });
    EXPECT_EQ(duringCli, 0) << "no handler runs while interrupts are masked";
    EXPECT_GE(afterSti, 1) << "the pending interrupt comes at sti";
}

TEST(RealTimeTest, RetraceWaitsFollowTheVgaRate) {
    double elapsed = 0, cpu = 0;
    test::RunBare(RealTime(), [&] {
        ResetShowState();
        WaitRetrace();
        const double start = HostSeconds(), cpuStart = CpuSeconds();
        for (int i = 0; i < 35; ++i) WaitRetrace();
        elapsed = HostSeconds() - start;
        cpu = CpuSeconds() - cpuStart;
    });
    // One return per frame: never early, and late only by the host's wake-up latency.
    EXPECT_GT(elapsed, 34 / 70.0863);
    EXPECT_LT(elapsed, 35 / 70.0863 * 1.6);
    EXPECT_LT(cpu, elapsed * 0.5);
}

}  // namespace
