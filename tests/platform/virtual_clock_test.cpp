// The virtual clock on its own: time passes only where the program waits, the events and
// their interrupts come in line at their exact times, and a polling loop skips ahead.
#include "platform/virtual_clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/platform/fake_timeline.h"

namespace {

using pc::kMicrosecond;
using pc::kPortReadCost;
using pc::Time;

constexpr Time kMs = 1000 * kMicrosecond;

class VirtualClockTest : public ::testing::Test {
  protected:
    explicit VirtualClockTest(std::vector<Time> events = {}) : timeline_(std::move(events)) {
        timeline_.SetClock(&clock_);
    }
    std::vector<Time> HandledTimes() const {
        std::vector<Time> times;
        for (const auto& d : timeline_.handled) times.push_back(d.time);
        return times;
    }

    test::FakeTimeline timeline_;
    pc::HostInbox inbox_;
    pc::VirtualClock clock_{timeline_, inbox_};
};

class WithEvents : public VirtualClockTest {
  protected:
    WithEvents() : VirtualClockTest({1 * kMs, 3 * kMs, 3 * kMs, 6 * kMs}) {}
};

TEST_F(WithEvents, EventsAndTheirInterruptsComeAtTheirExactTimes) {
    clock_.Charge(2 * kMs);
    EXPECT_EQ(clock_.Now(), 2 * kMs);
    EXPECT_EQ(HandledTimes(), (std::vector<Time>{1 * kMs}));
    clock_.Charge(10 * kMs);
    EXPECT_EQ(clock_.Now(), 12 * kMs);
    EXPECT_EQ(timeline_.ran, (std::vector<Time>{1 * kMs, 3 * kMs, 3 * kMs, 6 * kMs}));
    EXPECT_EQ(HandledTimes(), (std::vector<Time>{1 * kMs, 3 * kMs, 3 * kMs, 6 * kMs}));
    for (const auto& d : timeline_.handled) EXPECT_TRUE(d.inHandler);
    EXPECT_FALSE(clock_.InHandler()) << "outside the dispatch";
}

TEST(VirtualClockPollTest, PollingSkipsToTheChangeOrToTheEventBeforeIt) {
    struct Case {
        Time from, change, seen;  // the read after the poll sees `seen`
    } cases[] = {
        {0, 500 * kMicrosecond, 500 * kMicrosecond},  // nothing due before the change
        {0, 2 * kMs, 1 * kMs},                        // the event comes first: look again then
        {4 * kMs, 5 * kMs, 5 * kMs},
        {5 * kMs, 4 * kMs, 5 * kMs + kPortReadCost},  // a change already past: only the read
    };
    for (const Case& c : cases) {
        test::FakeTimeline timeline({1 * kMs, 3 * kMs, 6 * kMs});
        pc::HostInbox inbox;
        pc::VirtualClock clock(timeline, inbox);
        timeline.SetClock(&clock);
        clock.Charge(c.from);
        clock.PollUntil(c.change);
        clock.Charge(kPortReadCost);
        EXPECT_EQ(clock.Now(), c.seen) << pc::ToSeconds(c.change);
    }
}

TEST_F(WithEvents, ABusyWaitWaitsForTheNextInterrupt) {
    clock_.WaitForInterrupt();
    EXPECT_EQ(clock_.Now(), 1 * kMs);
    clock_.WaitForInterrupt();
    EXPECT_EQ(clock_.Now(), 3 * kMs);
    EXPECT_EQ(timeline_.handled.size(), 3u) << "both interrupts of 3 ms at once";
}

TEST_F(WithEvents, MaskedInterruptsWaitForSti) {
    clock_.Cli();
    clock_.Charge(4 * kMs);
    EXPECT_TRUE(timeline_.handled.empty());
    EXPECT_EQ(timeline_.ran.size(), 3u) << "the events ran, at their times";
    clock_.Sti();
    EXPECT_EQ(HandledTimes(), (std::vector<Time>(3, 4 * kMs))) << "delivered at sti";
}

TEST_F(WithEvents, TimeThatPassesInsideAHandlerDeliversNothingThere) {
    std::vector<int> order;
    int depth = 0;
    timeline_.onDispatch = [&] {
        ++depth;
        order.push_back(depth);
        if (timeline_.handled.size() == 1) clock_.Charge(3 * kMs);  // past 3 ms inside
        --depth;
    };
    clock_.Charge(1 * kMs);
    EXPECT_EQ(order, (std::vector<int>{1, 1, 1})) << "one handler at a time";
    EXPECT_EQ(HandledTimes(), (std::vector<Time>{1 * kMs, 4 * kMs, 4 * kMs}))
        << "the events of 3 ms come after the handler returns";
}

TEST_F(VirtualClockTest, AnAlarmCallsForTheMainFlowOnceItsTimeHasCome) {
    EXPECT_FALSE(clock_.Attention());
    clock_.SetAlarm(5 * kMs);
    clock_.Charge(4 * kMs);
    EXPECT_FALSE(clock_.Attention());
    clock_.Charge(1 * kMs);
    EXPECT_TRUE(clock_.Attention());
    clock_.Attend();
    clock_.SetAlarm(pc::kNever);
    clock_.Charge(10 * kMs);
    EXPECT_FALSE(clock_.Attention());
    clock_.SetAlarm(1 * kMs);
    EXPECT_TRUE(clock_.Attention()) << "an alarm already past calls at once";
}

TEST_F(VirtualClockTest, TheHostsWorkRunsAtThePresentBetweenOperations) {
    clock_.Charge(7 * kMs);
    inbox_.Post([&] { timeline_.Raise(); });
    clock_.Notify();
    EXPECT_TRUE(timeline_.handled.empty()) << "not before the main flow's next operation";
    ASSERT_TRUE(clock_.Attention());
    clock_.Attend();
    EXPECT_EQ(HandledTimes(), (std::vector<Time>{7 * kMs})) << "and its interrupt with it";
    EXPECT_FALSE(clock_.Attention());
}

// The pace hook comes before each wait lets time pass, at the moment the program waits; work
// the host posts from it runs there and then, its interrupt with it.
TEST_F(WithEvents, ThePaceHookHoldsEachWaitBeforeTimePasses) {
    struct Host : pc::PaceHook {
        void Pace(Time now) override {
            times.push_back(now);
            if (now == 2 * kMs) post();
        }
        std::vector<Time> times;
        std::function<void()> post;
    } host;
    host.post = [&] {
        inbox_.Post([&] { timeline_.Raise(); });
        clock_.Notify();
    };
    clock_.SetPaceHook(&host);
    clock_.Charge(2 * kMs);
    EXPECT_TRUE(host.times.empty()) << "an operation's cost is no wait";
    clock_.PollUntil(5 * kMs);
    clock_.WaitForInterrupt();
    EXPECT_EQ(host.times, (std::vector<Time>{2 * kMs, 3 * kMs - kPortReadCost}));
    EXPECT_EQ(HandledTimes(), (std::vector<Time>{1 * kMs, 2 * kMs, 3 * kMs, 3 * kMs}))
        << "the host's interrupt at the moment of the wait, before time passed";
}

}  // namespace
