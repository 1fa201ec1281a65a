// The show's nine runs as one table: the show plays them from it, its timeline events say the
// same as the log's lines, and the progress follows the events.
#include "show/sequence.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/settings.h"
#include "tests/support/show_run.h"

namespace {

TEST(SequenceTest, TheShowPlaysItsTableAndItsEventsMatchTheLog) {
    const pc::RunResult r = test::RunShow(test::ShowConfig());
    ASSERT_EQ(r.report.exitCode, 0) << r.report.fault;
    const std::vector<test::PartRun> logged = test::Timeline(r);
    ASSERT_EQ(logged.size(), kShowRuns.size());
    for (size_t i = 0; i < kShowRuns.size(); ++i) {
        EXPECT_EQ(logged[i].part, kShowRuns[i].name) << i;
        EXPECT_EQ(logged[i].variant, kShowRuns[i].variant) << i;
        EXPECT_EQ(logged[i].limit, kShowRuns[i].limit) << i;
    }

    // Each run's start and end, numbered, at the times of the log's lines and written as them.
    const std::span<const TimelineEvent> events = TimelineEvents();
    ASSERT_EQ(events.size(), 2 * kShowRuns.size());
    ASSERT_EQ(r.log.size(), events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        const TimelineEvent& e = events[i];
        EXPECT_EQ(e.kind, i % 2 ? TimelineEvent::Kind::kEnd : TimelineEvent::Kind::kStart) << i;
        EXPECT_EQ(e.run, int(i / 2)) << i;
        EXPECT_EQ(e.time, r.log[i].time) << i;
        EXPECT_EQ(TimelineLine(e), r.log[i].text) << i;
    }
    EXPECT_STREQ(events[1].reason, "limit") << "the opening ends at its own limit";

    // A new run begins a new timeline: Esc during the sound start-up ends every part at once.
    pc::Time modeSwitch = -1;
    for (const auto& [t, mode] : r.report.videoModeChanges) {
        if (mode == 0x13 && modeSwitch < 0) modeSwitch = t;
    }
    pc::MachineConfig config = test::ShowConfig();
    config.keys = {{modeSwitch, 0x01}};
    test::RunShow(config);
    ASSERT_EQ(TimelineEvents().size(), 2 * kShowRuns.size());
    EXPECT_EQ(TimelineEvents().back().run, 8);
    EXPECT_STREQ(TimelineEvents().back().reason, "entry-esc");
}

TimelineEvent Start(int run, double seconds, int limit) {
    TimelineEvent e;
    e.kind = TimelineEvent::Kind::kStart;
    e.run = run;
    e.time = pc::FromSeconds(seconds);
    e.limit = limit;
    return e;
}

TimelineEvent End(int run, double seconds) {
    TimelineEvent e;
    e.kind = TimelineEvent::Kind::kEnd;
    e.run = run;
    e.time = pc::FromSeconds(seconds);
    return e;
}

TEST(SequenceTest, ProgressCountsRunsEndedAndTheRunningOnesTicks) {
    const double ninth = 1.0 / 9;
    struct Case {
        const char* name;
        std::vector<TimelineEvent> events;
        double now_s;
        double progress;
    } cases[] = {
        {"before the first run", {}, 3.0, 0},
        {"the opening half way", {Start(0, 10, 1000)}, 20.0, 0.5 * ninth},
        {"at its start", {Start(0, 10, 1000)}, 10.0, 0},
        {"past its limit: held at the limit", {Start(0, 10, 1000)}, 50.0, ninth},
        {"ended sooner by the music", {Start(0, 10, 1000), End(0, 12)}, 12.0, ninth},
        {"the next run a quarter in",
         {Start(0, 10, 1000), End(0, 30), Start(1, 30, 400)},
         32.0,
         1.25 * ninth},
        {"a run without a limit counts when it ends", {Start(4, 0, 0)}, 5.0, 4 * ninth},
        {"the last run ended", {Start(8, 190, 1500), End(8, 205)}, 206.0, 1.0},
        {"more runs than the show's: never past the end", {End(11, 300)}, 300.0, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ShowProgress(c.events, pc::FromSeconds(c.now_s)), c.progress, 1e-9) << c.name;
    }
}

}  // namespace

// The options' times are checked against this bound: the slowest the machine's options make
// the show (no card, so every run goes to its limit; the greatest frame cost) ends before it,
// and the bound is no looser than it need be.
TEST(SequenceTest, TheLongestShowBoundsTheSlowestRun) {
    pc::MachineConfig config = test::ShowConfig();
    config.frameCost = pc::FromSeconds(host::kMaxFrameCostMs / 1000);
    const pc::RunResult slow = test::RunShow(config);
    ASSERT_EQ(slow.report.exitCode, 0);
    EXPECT_LT(slow.report.endTime, LongestShow());
    EXPECT_GT(slow.report.endTime, LongestShow() - pc::FromSeconds(30));
}
