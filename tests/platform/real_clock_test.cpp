// The real clock on its own: the host's time drives it, a timer thread runs the events and
// delivers their interrupts, pausing freezes it, masked interrupts wait at the gate, and a
// polling read answers for the moment of the change. These tests check behaviour, not speed;
// their bounds are wide enough for a loaded machine.
#include "platform/real_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/faults.h"
#include "platform/machine.h"
#include "tests/platform/fake_timeline.h"

namespace {

using pc::Time;
using std::chrono::milliseconds;

// Plays the program on the test's own thread while RealClock's timer thread runs a FakeTimeline's
// events and dispatches their interrupts. The clock is built from the timeline and the timeline
// needs the clock in turn, so SetClock has to come before the first Attend, which stands for a
// program's operation and sets delivery going. Stop comes before the recorded dispatches are
// examined, since the timer thread fills them. The last tests use a whole Machine that begins in
// virtual time and changes over.
constexpr Time kMs = pc::kMillisecond;

void Sleep(int ms) {
    std::this_thread::sleep_for(milliseconds(ms));
}

class RealClockTest : public ::testing::Test {
  protected:
    explicit RealClockTest(std::vector<Time> events) : timeline_(std::move(events)) {
        timeline_.SetClock(&clock_);
    }
    RealClockTest() : RealClockTest({}) {}

    // Members are built in the order they are declared, and clock_ is built from the two above it,
    // so it has to stay last; it is also destroyed first.
    test::FakeTimeline timeline_;
    pc::HostInbox inbox_;
    pc::RealClock clock_{timeline_, inbox_, 0, false};
};

class EveryTenMs : public RealClockTest {
  protected:
    EveryTenMs() : RealClockTest(Times()) {}
    // Static because it runs before the base class is constructed. The events lie at 10, 20 and so
    // on to 1000 ms, far beyond what these tests sleep, so they do not run out.
    static std::vector<Time> Times() {
        std::vector<Time> t;
        for (int i = 1; i <= 100; ++i) t.push_back(i * 10 * kMs);
        return t;
    }
};

TEST_F(EveryTenMs, ATimerThreadDeliversAtTheEventsTimesOnceTheProgramHasBegun) {
    Sleep(50);
    EXPECT_EQ(timeline_.dispatched, 0) << "nothing before the program's first operation";
    ASSERT_TRUE(clock_.Attention());
    clock_.Attend();
    Sleep(120);
    // About 170 ms have passed, enough for some 17 events; asking for 10 leaves room for a slow
    // host.
    clock_.Stop();
    // Those due meanwhile at once, each at its own time; then each as it comes.
    ASSERT_GE(timeline_.handled.size(), 10u);
    for (size_t i = 0; i < timeline_.handled.size(); ++i) {
        const auto& d = timeline_.handled[i];
        // The event at index 4 must show 50 ms even if the host delivered it later than that.
        EXPECT_EQ(d.time, Time(i + 1) * 10 * kMs) << "the handler's present is its event's time";
        EXPECT_TRUE(d.inHandler);
        EXPECT_NE(d.thread, std::this_thread::get_id());
    }
}

TEST_F(EveryTenMs, PausingFreezesTheClockAndTheEvents) {
    clock_.Attend();
    Sleep(40);
    clock_.SetPaused(true);
    EXPECT_TRUE(clock_.Paused());
    // Both values are taken after the pause has begun, so nothing may change them during the
    // sleep.
    const Time at = clock_.Now();
    const int before = timeline_.dispatched;
    Sleep(100);
    EXPECT_EQ(clock_.Now(), at);
    EXPECT_EQ(timeline_.dispatched, before);
    clock_.SetPaused(false);
    // Had the 100 ms of the pause been counted, the difference would be far above this bound.
    EXPECT_LT(clock_.Now() - at, 20 * kMs) << "on from where it stood";
    Sleep(60);
    EXPECT_GT(timeline_.dispatched, before);
    clock_.Stop();
}

TEST_F(EveryTenMs, MaskedInterruptsWaitAtTheGateUntilSti) {
    // Masked before the first operation, so that not even the interrupts already due can slip
    // through.
    clock_.Cli();
    clock_.Attend();
    Sleep(60);
    EXPECT_EQ(timeline_.dispatched, 0);
    clock_.Sti();
    Sleep(30);
    EXPECT_GE(timeline_.dispatched, 1);
    clock_.Stop();
}

TEST_F(RealClockTest, APolledReadAnswersForTheMomentOfTheChange) {
    clock_.Attend();
    const auto host = std::chrono::steady_clock::now();
    const Time change = clock_.Now() + 30 * kMs;
    clock_.PollUntil(change);
    EXPECT_GE(std::chrono::steady_clock::now() - host, milliseconds(29));
    // The cost of the read must not push the present past the moment that was polled for.
    clock_.Charge(pc::kPortReadCost);
    EXPECT_EQ(clock_.Now(), change) << "the read after the poll";
    Sleep(5);
    EXPECT_EQ(clock_.Now(), change) << "until the program's next operation";
    clock_.Attend();
    EXPECT_GT(clock_.Now(), change);
    clock_.Stop();
}

TEST(RealClockEventsTest, AReadWaitsUntilTheEventsUpToItsMomentHaveRun) {
    test::FakeTimeline timeline({20 * kMs});
    pc::HostInbox inbox;
    pc::RealClock clock(timeline, inbox, 0, false);
    timeline.SetClock(&clock);
    // Atomic, because the timer thread sets it while the test's thread reads it.
    std::atomic<bool> done{false};
    timeline.onDispatch = [&] {
        Sleep(40);  // a slow handler (or a slow scan-out)
        done = true;
    };
    clock.Attend();
    Sleep(30);
    // The handler begins at 20 ms and sleeps 40 ms, so at 30 ms it is still running and CatchUp
    // has to wait for it.
    clock.CatchUp();
    EXPECT_TRUE(done) << "the event of 20 ms is over before the read at 30 ms answers";
    clock.Stop();
}

TEST(RealClockEventsTest, AHandlersFaultStopsTheMainFlowAtItsNextOperation) {
    test::FakeTimeline timeline({10 * kMs});
    pc::HostInbox inbox;
    pc::RealClock clock(timeline, inbox, 0, false);
    timeline.SetClock(&clock);
    // Thrown on the timer thread, where the test could not catch it; the clock keeps the fault and
    // throws it from the main flow's next Attend.
    timeline.onDispatch = [] { throw pc::MachineFault("INT 08h jumps to nowhere"); };
    clock.Attend();
    Sleep(50);
    ASSERT_TRUE(clock.Attention());
    EXPECT_THROW(clock.Attend(), pc::MachineFault);
    clock.Stop();
    EXPECT_EQ(clock.Fault(), "INT 08h jumps to nowhere");
}

TEST(RealClockEventsTest, TheSoundIsBroughtUpToThePresentBetweenEvents) {
    test::FakeTimeline timeline;
    pc::HostInbox inbox;
    pc::RealClock clock(timeline, inbox, 0, false);
    timeline.SetClock(&clock);
    clock.Attend();
    Sleep(30);
    clock.Stop();
    EXPECT_GE(timeline.soundUntil, 20 * kMs) << "every few milliseconds, with no event at all";
}

// The machine switches from virtual to real time at a chosen machine time, between two of
// the program's operations: the virtual run's state goes on, now on the host's clock.
TEST(SwitchToRealTimeTest, VirtualTimeUntilTheChosenMomentThenTheHostsClock) {
    pc::MachineConfig config;
    config.switchToRealTimeAt = pc::FromSeconds(5.0);
    pc::Machine m(config);
    const auto ticks = [&] {
        // Held until the lambda returns, so the count at 0040:006C is read while no handler is
        // changing it.
        const auto held = m.ExcludeHandlers();  // a handler may be counting
        return m.Mem().Read32(0x40, 0x6C);
    };
    m.ChargeService();
    m.Spend(pc::FromSeconds(4.9));
    m.ChargeService();
    EXPECT_FALSE(m.RealTime());
    const uint32_t virtualTicks = ticks();
    // From 4.9 s to 5.1 s: the chosen moment of 5.0 s passes inside this one operation, so the
    // switch waits for the next.
    m.Spend(pc::FromSeconds(0.2));
    EXPECT_FALSE(m.RealTime()) << "not inside an operation";
    m.ChargeService();
    ASSERT_TRUE(m.RealTime());
    EXPECT_GE(m.Now(), pc::FromSeconds(5.1));
    EXPECT_LT(m.Now(), pc::FromSeconds(5.3));
    // At about 18.2065 ticks a second, 4.9 s gives 89 whole ticks and 5.1 s gives 92.
    EXPECT_EQ(ticks(), virtualTicks + 3) << "18.2 ticks a second of virtual time";
    const uint32_t switched = ticks();
    Sleep(300);
    m.ChargeService();
    // 300 ms of host time are worth about five ticks; three are enough for the test.
    EXPECT_GE(ticks() - switched, 3u) << "and then of the host's time";
    m.Finish(0);
}

TEST(SwitchToRealTimeTest, ThePaceHookGoesOnBeingAskedInRealTime) {
    pc::MachineConfig config;
    config.switchToRealTimeAt = pc::FromSeconds(0.1);
    pc::Machine m(config);
    struct Count : pc::PaceHook {
        void Pace(pc::Time) override { ++calls; }
        int calls = 0;
    } host;
    m.SetPaceHook(&host);
    // Two counter reads in a row bring exactly one call of the hook, and the same pair is repeated
    // after the switch.
    m.NoteCounterRead();
    m.NoteCounterRead();
    EXPECT_EQ(host.calls, 1);
    m.Spend(pc::FromSeconds(0.2));
    m.ChargeService();
    ASSERT_TRUE(m.RealTime());
    m.NoteCounterRead();
    m.NoteCounterRead();
    EXPECT_EQ(host.calls, 2) << "the switch carries the hook over to the host's clock";
    m.Finish(0);
}

}  // namespace
