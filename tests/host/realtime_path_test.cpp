// The machine's real-time path as the host relies on it: the scan-out of a retrace comes
// before the program sees that retrace, the clock stands still while paused and never runs
// back, and nothing happens before the program's first operation (so the host can attach its
// sinks to a machine that is already in real time).
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "base/palette.h"
#include "platform/pc.h"
#include "tests/support/show_run.h"

namespace {

pc::MachineConfig RealTime() {
    pc::MachineConfig config;
    config.realTime = true;
    return config;
}

TEST(RealTimePathTest, EachRetraceIsScannedOutBeforeTheProgramSeesIt) {
    std::map<int64_t, int> written;  // retrace seen -> value the program wrote after it
    test::FrameRecorder recorder;
    pc::RunHooks hooks;
    hooks.frames.push_back(&recorder);
    test::RunBare(
        RealTime(),
        [&] {
            pc::SetVideoMode(0x13);
            for (int n = 1; n <= 100; ++n) {
                WaitRetrace();
                written[pc::CurrentMachine().Now() / pc::kVgaFrame] = n;
                // The next picture and colours, at once: they belong to the next scan-out.
                std::memset(pc::Seg(pc::kVgaSegment), n, pc::kScreenBytes);
                pc::Out8(0x3C8, 0);
                pc::Out8(0x3C9, uint8_t(n & 63));
            }
            pc::SetVideoMode(0x03);
        },
        hooks);
    int checked = 0;
    for (const pc::FrameSnapshot& f : recorder.frames) {
        const auto before = written.find(f.retrace - 1);
        if (before == written.end()) continue;
        ++checked;
        const uint8_t v = uint8_t(before->second);
        EXPECT_EQ(f.pixels.front(), v) << "retrace " << f.retrace;
        EXPECT_EQ(f.pixels.back(), v) << "retrace " << f.retrace << ": torn";
        EXPECT_EQ(f.dac[0], v & 63) << "retrace " << f.retrace;
    }
    EXPECT_GT(checked, 50);
}

// A sink that takes its time over each snapshot (writing a PNG, say) delays the program's
// look at the retrace bit, but the answer is for the moment it looked: no retrace is missed.
class SlowSink : public pc::FrameSink {
  public:
    void Frame(const pc::FrameSnapshot&) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
};

TEST(RealTimePathTest, ASlowScanOutDoesNotMakeTheProgramMissRetraces) {
    SlowSink slow;
    pc::RunHooks hooks;
    hooks.frames.push_back(&slow);
    std::vector<int64_t> seen;
    test::RunBare(
        RealTime(),
        [&] {
            pc::SetVideoMode(0x13);
            for (int n = 0; n < 40; ++n) {
                WaitRetrace();
                seen.push_back(pc::CurrentMachine().Now() / pc::kVgaFrame);
            }
            pc::SetVideoMode(0x03);
        },
        hooks);
    int consecutive = 0;
    for (size_t i = 1; i < seen.size(); ++i) consecutive += seen[i] == seen[i - 1] + 1;
    // A scan-out that held up the program's look would make it miss the short retrace window
    // almost every time; a busy host may take a few from it in any case.
    EXPECT_GE(consecutive, 20) << "of 39: one retrace after the other";
}

TEST(RealTimePathTest, TheClockStandsStillWhilePausedAndNeverRunsBack) {
    pc::Machine machine(RealTime());
    std::atomic<bool> stop{false};
    std::atomic<int> backwards{0};
    std::thread reader([&] {
        pc::Time last = machine.Now();
        while (!stop) {
            const pc::Time t = machine.Now();
            if (t < last) ++backwards;
            last = t;
        }
    });
    pc::Time pausedFor = 0;
    for (int i = 0; i < 300; ++i) {
        machine.SetPaused(true);
        const pc::Time a = machine.Now();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        pausedFor += machine.Now() - a;
        machine.SetPaused(false);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(pausedFor, 0);
}

TEST(RealTimePathTest, NothingHappensBeforeTheProgramsFirstOperation) {
    pc::Machine machine(RealTime());
    auto ticks = [&] {
        return machine.Mem().Read32(pc::layout::kBiosDataSeg, pc::layout::kBiosTickOffset);
    };
    const uint32_t start = ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ticks(), start) << "no timer interrupt yet: the host may still attach its sinks";
    machine.ChargeService();  // the program's first operation
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GE(ticks() - start, 2u) << "18.2 ticks a second from then on";
    machine.Finish(0);
}

}  // namespace
