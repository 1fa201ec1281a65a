// The credits stay whole: over the last text-and-object run (the spiked ball with the names)
// the trail's 32-bit addition of the frame shown and the new frame never makes a byte pair reach
// 256, so no name breaks up into dark specks. The show runs whole with the music, in virtual
// time; at every retrace the new frame (text added) and the last one wait in their buffers for
// the trail, which runs right after the retrace.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/globals.h"
#include "base/screen.h"
#include "platform/pc.h"
#include "tests/support/artwork.h"
#include "tests/support/show_run.h"

namespace {

// The byte pairs of two 64,000-byte pictures that reach 256 when they are added as 32-bit
// words, each byte with the carry from the byte below it in its word.
int WrappingPairs(const uint8_t* last, const uint8_t* frame) {
    int wraps = 0;
    for (uint32_t i = 0; i < kPictureBytes; i += 4) {
        unsigned carry = 0;
        for (uint32_t b = 0; b < 4; ++b) {
            const unsigned sum = last[i + b] + frame[i + b] + carry;
            carry = sum >> 8;
            wraps += int(carry);
        }
    }
    return wraps;
}

TEST(CreditsTrail, CountsTheCarriesOfTheWordAddition) {
    std::vector<uint8_t> last(kPictureBytes, 0), frame(kPictureBytes, 0);
    EXPECT_EQ(WrappingPairs(last.data(), frame.data()), 0);
    last[0] = 200, frame[0] = 56;  // 256: wraps, and its carry takes byte 1 from 127 + 128 over
    last[1] = 127, frame[1] = 128;
    last[6] = 128, frame[6] = 127;  // 255: stays
    last[3] = 255, frame[3] = 1;    // the top byte wraps too; its carry leaves the word
    EXPECT_EQ(WrappingPairs(last.data(), frame.data()), 3);
}

// Counts, at every retrace, what the trail is about to add: the new frame in bufSeg[0] and the
// last frame shown in bufSeg[2].
class TrailWatch : public pc::FrameSink {
  public:
    struct Shot {
        pc::Time time;
        int wraps;
        bool text;  // the new frame holds something (the credits are drawn into it)
    };
    void Frame(const pc::FrameSnapshot& frame) override {
        if (frame.retrace < 0) return;
        const uint8_t* fresh = pc::Seg(bufSeg[0]);
        const uint8_t* last = pc::Seg(bufSeg[2]);
        bool text = false;
        for (uint32_t i = 0; i < kPictureBytes && !text; ++i) text = fresh[i] != 0;
        shots.push_back({frame.time, text ? WrappingPairs(last, fresh) : 0, text});
    }
    std::vector<Shot> shots;
};

TEST(CreditsTrail, NoBytePairWrapsOverTheWholeCreditsRun) {
    // The texture's 3D area, the font's levels and the music's timing (the credits run's length
    // and its sprite depths) together decide the sums.
    const std::string other =
        test::OtherArtwork({test::Artwork::kLogo, test::Artwork::kTexture, test::Artwork::kModule});
    if (!other.empty()) GTEST_SKIP() << other;
    pc::MachineConfig config = test::ShowConfig();
    config.gusPresent = true;
    config.environment["ULTRASND"] = "240,3,3,5,5";
    TrailWatch watch;
    pc::RunHooks hooks;
    hooks.frames.push_back(&watch);
    const pc::RunResult result = test::RunShow(config, hooks);
    ASSERT_EQ(result.report.exitCode, 0) << result.report.fault;
    const std::vector<test::PartRun> timeline = test::Timeline(result);
    ASSERT_EQ(timeline.size(), 9u);
    const test::PartRun& credits = timeline.back();
    ASSERT_EQ(credits.part, "text-object");
    ASSERT_EQ(credits.variant, 3);

    int frames = 0, wrappingFrames = 0;
    long wraps = 0;
    for (const TrailWatch::Shot& s : watch.shots) {
        if (s.time < credits.start || s.time > credits.end || !s.text) continue;
        ++frames;
        wraps += s.wraps;
        wrappingFrames += s.wraps > 0;
    }
    // One frame a retrace, about 70 a second, for the whole run.
    EXPECT_GE(frames, int(pc::ToSeconds(credits.end - credits.start) * 70) - 10);
    EXPECT_EQ(wraps, 0) << "in " << wrappingFrames << " of " << frames << " frames";
}

}  // namespace
