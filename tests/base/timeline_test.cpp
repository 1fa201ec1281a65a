// The test that ends every part's frame loop, and the timeline line of each end.
#include "base/timeline.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/globals.h"
#include "tests/support/show_run.h"

namespace {

TEST(TimelineTest, FrameEndTakesEscThenTheLimitThenTheSync) {
    struct Case {
        uint8_t esc, sync;
        int32_t t, lastTick;
        int endSync;
        std::optional<RunEnd> end;
    };
    const Case cases[] = {
        {0, 0, 100, 100, 4, std::nullopt},  // the limit tick itself still runs
        {0, 0, 101, 100, 4, RunEnd::kLimit},
        {0, 4, 50, 100, 4, RunEnd::kSync},
        {0, 3, 50, 100, 4, std::nullopt},     // another part's sync value
        {0, 255, 50, 100, -1, std::nullopt},  // no sync end, whatever the music says
        {0, 4, 101, 100, 4, RunEnd::kLimit},  // the limit before the sync
        {1, 4, 101, 100, 4, RunEnd::kEsc},    // Esc before both
        {1, 0, 0, 100, -1, RunEnd::kEsc},
        {0, 0, 0, -1, -1, RunEnd::kLimit},  // a limit of 0 ticks, taken as "t >= 0"
    };
    for (const Case& c : cases) {
        escapePressed = c.esc;
        syncByte = c.sync;
        EXPECT_EQ(FrameEnd(c.t, c.lastTick, c.endSync), c.end)
            << "esc " << int(c.esc) << " sync " << int(c.sync) << " t " << c.t << " last "
            << c.lastTick << " end sync " << c.endSync;
    }
    escapePressed = 0;
    syncByte = 0;
}

TEST(TimelineTest, EachFrameEndHasItsLine) {
    test::RunFromLoad([] {
        TimelineStart("part", 1, 500);
        TimelineEnd(RunEnd::kEsc, 12, 4);
        TimelineEnd(RunEnd::kLimit, 501, 4);
        TimelineEnd(RunEnd::kSync, 300, 4);
        TimelineEnd(RunEnd::kLimit, 9);
    });
    const std::span<const TimelineEvent> events = TimelineEvents();
    ASSERT_EQ(events.size(), 5u);
    const std::string lines[] = {"end esc t=12", "end limit t=501", "end sync 4 t=300",
                                 "end limit t=9"};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(TimelineLine(events[i + 1]), lines[i]) << i;
}

}  // namespace
