// Frames of the two 3D parts at chosen ticks, after the show's real start-up: the parts' steps
// run one frame per tick, so that the pictures depend on the resources and the parts' own
// rules but not on how long the start-up took or how the clock and the retrace fall.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/globals.h"
#include "parts/opening_part.h"
#include "parts/text_object_part.h"
#include "platform/pc.h"
#include "tests/support/artwork.h"
#include "tests/support/golden.h"
#include "tests/support/show_run.h"

namespace {

using Digests = std::vector<std::pair<std::string, std::string>>;

// The screen and the DAC as the next retrace would show them.
std::string ScreenDigest() {
    pc::FrameSnapshot frame;
    std::memcpy(frame.pixels.data(), pc::Seg(kScreenSeg), frame.pixels.size());
    frame.dac = pc::CurrentMachine().VgaDevice().Dac();
    return test::FrameDigest(frame);
}

void Check(const Digests& digests, size_t expected) {
    EXPECT_EQ(digests.size(), expected);
    test::GoldenManifest golden("parts3d.txt");
    for (const auto& [name, sha] : digests) golden.CheckDigest(name, 64000 + 768, sha);
}

TEST(PartFrames, Opening) {
    // The golden frames show the texture of data/ (the environment map, the objects).
    const std::string other = test::OtherArtwork({test::Artwork::kTexture});
    if (!other.empty()) GTEST_SKIP() << other;
    const std::set<int32_t> ticks = {40, 530, 800, 1040, 1340};
    Digests digests;
    test::RunWithStartUp(test::ShowConfig(), [&] {
        ASSERT_TRUE(OpeningSetUp());
        for (int32_t t = 0; t <= 1364; ++t) {
            OpeningDraw(t);
            OpeningShow(t);
            if (ticks.count(t))
                digests.emplace_back("opening-t" + std::to_string(t), ScreenDigest());
        }
        OpeningCleanUp();
    });
    Check(digests, ticks.size());
}

TEST(PartFrames, TextObject) {
    // The golden frames show the logo and the texture of data/.
    const std::string other = test::OtherArtwork({test::Artwork::kLogo, test::Artwork::kTexture});
    if (!other.empty()) GTEST_SKIP() << other;
    struct Case {
        uint8_t variant;
        const char* name;
        std::set<int32_t> ticks;
    };
    const Case cases[] = {
        {2, "text-logo", {60, 450, 900}},
        {1, "text-torus", {60, 700, 1400}},
        {3, "text-credits", {30, 700, 1400}},
    };
    for (const Case& c : cases) {
        Digests digests;
        test::RunWithStartUp(test::ShowConfig(), [&] {
            ASSERT_TRUE(TextObjectSetUp(c.variant));
            TextObjectIntroduction(c.variant);
            if (c.variant != 3)
                digests.emplace_back(std::string(c.name) + "-intro", ScreenDigest());
            TextObjectPhaseStart();
            const int32_t last = *c.ticks.rbegin();
            for (int32_t t = 0; t <= last; ++t) {
                TextObjectDraw(c.variant, t);
                TextObjectShow(c.variant, t);
                if (c.ticks.count(t)) {
                    digests.emplace_back(std::string(c.name) + "-t" + std::to_string(t),
                                         ScreenDigest());
                }
            }
            TextObjectCleanUp();
        });
        Check(digests, c.ticks.size() + (c.variant != 3 ? 1 : 0));
    }
}

}  // namespace
