// Seconds to machine time: a value the count cannot hold saturates rather than being cast.
#include "platform/time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(TimeTest, SecondsBeyondTheCountSaturate) {
    EXPECT_EQ(pc::FromSeconds(1.5), pc::kUnitsPerSecond * 3 / 2);
    EXPECT_EQ(pc::FromSeconds(-2), -2 * pc::kUnitsPerSecond);
    const double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        pc::Time expected;
    } cases[] = {
        {69'600, pc::kTimeLimit},
        {1e18, pc::kTimeLimit},
        {std::numeric_limits<double>::max(), pc::kTimeLimit},
        {kInf, pc::kTimeLimit},
        {-kInf, -pc::kTimeLimit},
        {std::nan(""), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(pc::FromSeconds(c.seconds), c.expected) << c.seconds;
    // The limit is within what the count holds, with room to add to it.
    EXPECT_GT(std::numeric_limits<pc::Time>::max() - pc::kTimeLimit, pc::kTimeLimit / 2);
    EXPECT_GT(pc::ToSeconds(pc::kTimeLimit), 34'000);
}

}  // namespace
