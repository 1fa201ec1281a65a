// The show's pseudo-random generator: its sequence from the start seed, and the seed taken
// from the DOS time of day.
#include "base/random.h"

#include <gtest/gtest.h>

#include "show/reset.h"
#include "tests/support/show_run.h"

namespace {

TEST(Random, SequenceFromTheStartSeed) {
    ResetRandomState();
    // seed: 1, 134,775,814, 3,698,175,007, 870,078,620, 1,172,187,917; draws (seed >> 16) mod 1000.
    const uint16_t expected[] = {0, 56, 429, 276, 886};
    for (uint16_t draw : expected) EXPECT_EQ(Random(1000), draw);
    EXPECT_EQ(randomSeed, 1172187917u);
    EXPECT_EQ(Random(0), 0) << "no range: 0, and the seed still moves";
    EXPECT_NE(randomSeed, 1172187917u);
}

TEST(Random, SeedFromTheTimeOfDay) {
    pc::MachineConfig config = test::ShowConfig();
    config.clockStart = pc::TimeOfDay{13, 45, 30, 25};
    uint32_t seed = 0;
    uint16_t draw = 99;
    test::RunBare(config, [&] {
        ResetShowState();
        Randomize();
        seed = randomSeed;
        draw = Random(7);
    });
    EXPECT_EQ(seed, ((30u * 256 + 25) << 16) | (13u * 256 + 45));
    EXPECT_EQ(draw, 0);  // seed 1,387,296,226
}

}  // namespace
