// The whole show with the music, in virtual time, on a machine with the card: every run of a
// part starts, ends and ends for the reason the sync plan in the music's source says, none is
// ended by a value left over from the run before, and the sound is clean and unbroken while the
// music plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/time.h"
#include "tests/support/artwork.h"
#include "tests/support/paths.h"
#include "tests/support/show_run.h"
#include "tools/lib/module_format.h"
#include "tools/lib/song_source.h"
#include "tools/lib/song_timeline.h"
#include "tools/lib/source_text.h"

namespace {

// The player's tick at tempo 125: timer divisor 1,193,180 div 50 = 23,863 input cycles.
constexpr pc::Time kPlayerTick = 23863 * pc::kPitCycle;
constexpr double kToleranceTicks = 3.0;
// The longest stretch of silence the piece has while it plays: none beyond the start of a row.
constexpr double kLongestSilenceSeconds = 0.25;
constexpr int kSilenceLevel = 16;

class SoundRecorder : public pc::AudioSink {
  public:
    void Samples(int64_t firstSample, const int16_t* stereo, size_t frames) override {
        if (first < 0) first = firstSample;
        samples.insert(samples.end(), stereo, stereo + 2 * frames);
    }
    int64_t first = -1;
    std::vector<int16_t> samples;  // interleaved stereo from frame `first`
};

tools::SongWalk ShowSongWalk() {
    std::vector<uint8_t> unpacked;
    std::string error;
    const std::vector<uint8_t> packed = tools::ReadBinaryFile(test::SourcePath("data/module.lzw"));
    EXPECT_TRUE(tools::UnpackHeaderlessStream(packed, unpacked, error)) << error;
    tools::Module m;
    EXPECT_TRUE(tools::ParseModule(unpacked.data(), unpacked.size(), m, error)) << error;
    return tools::WalkSong(m);
}

TEST(ShowWithMusic, RunsFollowTheSyncPlanAndTheSoundIsClean) {
    // The sync plan is that of the music in data/.
    const std::string other = test::OtherArtwork({test::Artwork::kModule});
    if (!other.empty()) GTEST_SKIP() << other;
    pc::MachineConfig config = test::ShowConfig();
    config.gusPresent = true;
    config.environment["ULTRASND"] = "240,3,3,5,5";
    SoundRecorder sound;
    pc::RunHooks hooks;
    hooks.audio.push_back(&sound);
    const pc::RunResult result = test::RunShow(config, hooks);
    ASSERT_EQ(result.report.exitCode, 0) << result.report.fault;

    const std::vector<test::PartRun> timeline = test::Timeline(result);
    ASSERT_EQ(timeline.size(), 9u);
    // The sound start-up starts the player and returns into the first part: the music's
    // clock starts with the first run.
    const pc::Time origin = timeline[0].start;
    auto ticks = [origin](pc::Time t) { return double(t - origin) / double(kPlayerTick); };
    std::vector<tools::ObservedRun> runs;
    for (const test::PartRun& r : timeline) {
        runs.push_back({r.part, r.variant, ticks(r.start), ticks(r.end), r.reason, r.value});
    }
    const tools::SongSource song =
        tools::ParseSong(tools::ReadTextFile(test::SourcePath("data/music/quenmar.song")));
    const tools::SongWalk walk = ShowSongWalk();
    for (const std::string& fault :
         tools::CompareWithPlan(song.plan, runs, walk, kToleranceTicks)) {
        ADD_FAILURE() << fault;
    }

    // The sound from the music's first row to the end of the last run.
    const int64_t firstRow = pc::SampleAtOrAfter(origin + 6 * kPlayerTick);
    const int64_t last = pc::SampleAtOrAfter(timeline.back().end);
    ASSERT_GE(sound.first, 0);
    ASSERT_LE(sound.first, firstRow);
    ASSERT_GE(sound.first + int64_t(sound.samples.size() / 2), last) << "the sound stops early";
    int64_t clipped = 0, quietRun = 0, longestQuiet = 0, longestQuietAt = 0;
    for (int64_t i = firstRow; i < last; ++i) {
        const int16_t l = sound.samples[size_t(2 * (i - sound.first))];
        const int16_t r = sound.samples[size_t(2 * (i - sound.first) + 1)];
        clipped += l == INT16_MAX || l == INT16_MIN || r == INT16_MAX || r == INT16_MIN;
        if (std::abs(l) <= kSilenceLevel && std::abs(r) <= kSilenceLevel) {
            if (++quietRun > longestQuiet) {
                longestQuiet = quietRun;
                longestQuietAt = i;
            }
        } else {
            quietRun = 0;
        }
    }
    EXPECT_EQ(clipped, 0);
    EXPECT_LE(double(longestQuiet) / 44100.0, kLongestSilenceSeconds)
        << "silence ending at " << double(longestQuietAt) / 44100.0 << " s";
}

}  // namespace
