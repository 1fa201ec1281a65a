// The show's music: its source compiles to the checked-in module, the module keeps to what the
// show's loader and player take, its samples are clean, and its sync plan steers the parts as
// written. Also the compiler's refusals, the synthesizer's tuning and the song walker.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tools/lib/module_format.h"
#include "tools/lib/song_compile.h"
#include "tools/lib/song_source.h"
#include "tools/lib/song_synth.h"
#include "tools/lib/song_timeline.h"
#include "tools/lib/source_text.h"

namespace {

tools::SongSource ShowSong() {
    return tools::ParseSong(tools::ReadTextFile(test::SourcePath("data/music/quenmar.song")));
}

tools::Module CheckedInModule(std::vector<uint8_t>* bytes = nullptr) {
    std::vector<uint8_t> unpacked;
    std::string error;
    const std::vector<uint8_t> packed = tools::ReadBinaryFile(test::SourcePath("data/module.lzw"));
    EXPECT_TRUE(tools::UnpackHeaderlessStream(packed, unpacked, error)) << error;
    tools::Module m;
    EXPECT_TRUE(tools::ParseModule(unpacked.data(), unpacked.size(), m, error)) << error;
    if (bytes) *bytes = unpacked;
    return m;
}

// --- the piece ---------------------------------------------------------------------------------

TEST(ShowMusic, SourceCompilesToTheCheckedInModule) {
    const tools::CompiledSong compiled = tools::CompileSong(ShowSong());
    const std::vector<uint8_t> packed = tools::PackModule(compiled.bytes);
    EXPECT_EQ(packed, tools::ReadBinaryFile(test::SourcePath("data/module.lzw")))
        << "regenerate it: songc data/music/quenmar.song data/module.lzw";
    std::vector<uint8_t> checkedIn;
    CheckedInModule(&checkedIn);
    EXPECT_EQ(checkedIn, compiled.bytes);
}

TEST(ShowMusic, ModuleKeepsToTheLoaderAndThePlayer) {
    std::vector<uint8_t> bytes;
    const tools::Module m = CheckedInModule(&bytes);
    EXPECT_LE(bytes.size(), 65536u) << "the show unpacks it into one 64 KB buffer";
    EXPECT_EQ(m.channelCount, 4);
    ASSERT_GE(m.songLength, 1);
    ASSERT_LE(m.songLength, 128);
    ASSERT_FALSE(m.patterns.empty());
    for (int i = 0; i < m.songLength; ++i) EXPECT_LT(m.orders[size_t(i)], m.patterns.size());

    uint32_t previousEnd = 0;
    for (int n = 1; n <= tools::kModuleSamples; ++n) {
        const tools::ModuleSample& s = m.Sample(n);
        EXPECT_LE(s.data.size(), 64000u) << "sample " << n << " exceeds the transfer block";
        EXPECT_GE(s.start, previousEnd + 16)
            << "sample " << n << ": addresses rise, 16 bytes apart";
        EXPECT_LE(s.volume, 64) << n;
        if (s.Loops()) {
            EXPECT_LT(s.loopStart + 1u, s.loopEnd) << n;
            EXPECT_LE(s.loopEnd, s.data.size()) << n;
        }
        previousEnd = s.start + uint32_t(s.data.size());
    }

    for (size_t p = 0; p < m.patterns.size(); ++p) {
        for (int row = 0; row < 64; ++row) {
            for (int c = 0; c < 4; ++c) {
                const tools::ModuleCell& cell = m.Cell(int(p), row, c);
                const std::string where = "pattern " + std::to_string(p) + " row " +
                                          std::to_string(row) + " channel " + std::to_string(c);
                EXPECT_TRUE(tools::PlayedEffect(cell.effect, cell.param)) << where;
                if (cell.noteField != 0) {
                    // Even fields inside the table's first row: periods of finetune 0.
                    EXPECT_EQ(cell.noteField % 2, 0) << where;
                    EXPECT_LT(cell.noteField, 72) << where;
                }
                if (cell.sample != 0) {
                    EXPECT_FALSE(m.Sample(cell.sample).data.empty()) << where;
                }
            }
        }
    }
}

TEST(ShowMusic, SamplesDoNotClipAndEndOrLoopCleanly) {
    const tools::SongSource song = ShowSong();
    const tools::CompiledSong compiled = tools::CompileSong(song);
    ASSERT_GE(song.samples.size(), 8u);
    for (const tools::SampleSource& source : song.samples) {
        const tools::SynthesizedSample& s = compiled.samples[size_t(source.number - 1)];
        int peak = 0;
        for (size_t i = 0; i < s.data.size(); ++i) {
            peak = std::max(peak, std::abs(int(s.data[i])));
        }
        EXPECT_LT(peak, 127) << source.name << " reaches the rails";
        EXPECT_GT(peak, 100) << source.name << " wastes its bytes' range";
        if (s.loopEnd) {
            EXPECT_LT(s.seamError, 1.0) << source.name << ": the loop is not seamless";
            // Whole cycles in the loop move every pitch; a loop of the wrong length plays out
            // of tune with the rest of the piece.
            EXPECT_LT(s.retuneCents, 10.0) << source.name << ": the loop's length detunes it";
            EXPECT_EQ(s.data[s.loopEnd - 1u], s.data[s.loopStart]) << source.name;
        } else {
            // The card plays on into the zeros after a one-shot: its end must be silent.
            for (size_t i = s.data.size() - 8; i < s.data.size(); ++i) {
                EXPECT_LE(std::abs(int(s.data[i])), 2) << source.name << " ends with a click";
            }
        }
    }
}

// The plan in the source against the parts' rules: each run ends where and how the plan says,
// each phase that waits for the music gets its value, and nothing is left over.
TEST(ShowMusic, SyncPlanMatchesThePartsRules) {
    const tools::SongSource song = ShowSong();
    const tools::Module m = CheckedInModule();
    const tools::SongWalk walk = tools::WalkSong(m);
    const std::vector<tools::ModelRun> runs = tools::PredictShow(walk);
    std::vector<tools::ObservedRun> observed;
    for (const tools::ModelRun& r : runs) {
        observed.push_back({r.part, r.variant, r.start, r.end, r.reason, r.value});
    }
    for (const std::string& fault : tools::CompareWithPlan(song.plan, observed, walk, 2.0)) {
        ADD_FAILURE() << fault;
    }
    for (const tools::ModelRun& r : runs) {
        for (const tools::ModelPhase& phase : r.phases) {
            if (phase.name == "3d") continue;
            EXPECT_EQ(phase.reason, "sync") << r.part << " " << r.variant << ": the " << phase.name
                                            << " ends by its limit, not by the music";
        }
    }
    // About three and a half minutes, and the show ends on the song's last row.
    EXPECT_GT(walk.lengthTicks, 50 * 195);
    EXPECT_LT(walk.lengthTicks, 50 * 225);
    ASSERT_EQ(runs.size(), 9u);
    EXPECT_NEAR(runs.back().end, double(walk.lengthTicks), 2.0);
}

// --- the compiler --------------------------------------------------------------------------------

constexpr const char* kSineSample =
    "sample 1 tone\n"
    "    rate C-3\n"
    "    length 0.1\n"
    "    layer sine pitch 440\n";

std::string CompileError(const std::string& text) {
    try {
        tools::CompileSong(tools::ParseSong(text));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(SongCompiler, RefusesWhatTheShowWouldNotPlayAsWritten) {
    struct Case {
        const char* source;
        const char* message;
    };
    const std::string ok = std::string(kSineSample) + "pattern a\n00 A-2 01 ... ";
    const Case cases[] = {
        {"pattern a\n00 A-2 01 ... | --- .. ... | --- .. ...\norder a\n",
         "line 2: a row needs four cells"},
        {"pattern a\n00 H-2 01 ... --- .. ... --- .. ... --- .. ...\norder a\n",
         "line 2: not a note"},
        {"pattern a\n00 A-2 32 ... --- .. ... --- .. ... --- .. ...\norder a\n",
         "line 2: sample out of 1..31"},
        {"pattern a\n00 A-2 01 ... --- .. ... --- .. ... --- .. ...\norder a\n",
         "sample 1 is not defined"},
        {"@ C-1 01 ... --- .. ... --- .. ... --- .. ...\norder a\n", "C-1 cannot be written"},
        {"@ A-2 01 F06 --- .. ... --- .. ... --- .. ...\norder a\n", "F06 is not played"},
        {"@ A-2 01 E50 --- .. ... --- .. ... --- .. ...\norder a\n", "E50 is not played"},
        {"@ A-2 01 047 --- .. ... --- .. ... --- .. ...\norder a\n", "047 is not played"},
        {"@ A-2 01 ... --- .. ... --- .. ... --- .. ...\norder a b\n",
         "the order names no pattern: b"},
        {"@ A-2 01 ... --- .. ... --- .. ... --- .. ...\npattern b\norder a\n",
         "pattern b is not in the order list"},
        {"@ A-2 01 ... --- .. ... --- .. ... --- .. ...\n01 A-2 01 ... --- .. ... --- .. ... "
         "--- .. ...\n00 A-2 01 ... --- .. ... --- .. ... --- .. ...\norder a\n",
         "rows must rise"},
        {"sample 1 x\n    rate C-3\n    length 0.1\n    layer sine pitch 440 wobble 3\n",
         "line 4: unknown key: wobble"},
        {"sample 1 x\n    rate C-3\n    length 0.1\n    layer sine\n",
         "line 4: a sine layer needs a pitch"},
        {"sample 1 x\n    rate C-3\n    layer sine pitch 440\n", "needs either length or loop"},
        {"sample 1 x\n    rate C-3\n    length 0.1\n    layer sine pitch H4\n", "not a pitch: H4"},
    };
    for (const Case& c : cases) {
        std::string source = c.source;
        // "@" stands for the start of a one-sample, one-pattern song.
        if (source[0] == '@')
            source = std::string(kSineSample) + "pattern a\n00" + source.substr(1);
        const std::string error = CompileError(source);
        EXPECT_NE(error.find(c.message), std::string::npos) << "source:\n"
                                                            << source << "\ngave: " << error;
    }
    EXPECT_EQ(CompileError(ok + "--- .. ... --- .. ... --- .. ...\norder a\n"), "");
}

TEST(SongCompiler, ShortPatternsNeedTheirBreakAndSharpsAreNotComments) {
    const std::string head = std::string(kSineSample) + "pattern a rows 8\n";
    EXPECT_NE(CompileError(head + "00 C#2 01 ... --- .. ... --- .. ... --- .. ...\norder a\n")
                  .find("needs a pattern break (Dxx) on its last row"),
              std::string::npos);
    const std::string text = head +
                             "00 C#2 01 ... | --- .. ... | --- .. ... | --- .. ...  # a comment\n"
                             "07 --- .. ... | --- .. ... | --- .. D00 | --- .. ...\norder a a\n";
    const tools::CompiledSong song = tools::CompileSong(tools::ParseSong(text));
    EXPECT_EQ(song.module.Cell(0, 0, 0).noteField, tools::NoteField(0, 13));
    EXPECT_EQ(song.module.songLength, 2);
    const tools::SongWalk walk = tools::WalkSong(song.module);
    EXPECT_EQ(walk.rows, 16);
}

// --- the synthesizer ------------------------------------------------------------------------

int RisingZeroCrossings(const std::vector<int8_t>& data, size_t from, size_t to) {
    int count = 0;
    for (size_t i = from + 1; i < to; ++i) count += data[i - 1] < 0 && data[i] >= 0;
    return count;
}

TEST(SongSynth, PitchesAndRatesFollowTheNames) {
    EXPECT_NEAR(tools::PitchHz("A4"), 440.0, 1e-9);
    EXPECT_NEAR(tools::PitchHz("C4"), 261.6256, 1e-3);
    EXPECT_NEAR(tools::PitchHz("C#5"), tools::PitchHz("Db5"), 1e-9);
    EXPECT_NEAR(tools::PitchHz("123.5"), 123.5, 1e-12);
    EXPECT_NEAR(tools::TrackerNoteRateHz(tools::TrackerNoteIndex("C-2")), 8363.4, 0.1);
    EXPECT_NEAR(tools::TrackerNoteRateHz(tools::TrackerNoteIndex("B-3")), 31677.4, 0.1);

    tools::SampleSource s;
    s.rateNote = "C-3";
    s.lengthSeconds = 1.0;
    s.layers = tools::ParseSong("sample 1 x\n rate C-3\n length 1\n layer sine pitch A4\n")
                   .samples[0]
                   .layers;
    const tools::SynthesizedSample out = tools::SynthesizeSample(s);
    ASSERT_EQ(out.data.size(), 16727u);
    EXPECT_NEAR(RisingZeroCrossings(out.data, 0, out.data.size()), 440, 1);
}

// A looped sample repeats exactly: each oscillator makes whole cycles in the loop (unison
// copies kept apart), noise repeats with the loop, and the filters have settled.
TEST(SongSynth, LoopsAreSeamlessWithWholeCycles) {
    const tools::SongSource song = tools::ParseSong(
        "sample 1 x\n rate C-2\n loop 0.1 2048\n"
        " layer sine pitch C4 level 1\n"
        " layer saw pitch E4 voices 3 detune 4 level 0.3 attack 0.02\n"
        " layer noise level 0.1\n"
        " filter lowpass hz 3000 to 900 sweep 0.03 q 1.5\n");
    const tools::SynthesizedSample out = tools::SynthesizeSample(song.samples[0]);
    const size_t start = out.loopStart, period = size_t(out.loopEnd - out.loopStart - 1);
    EXPECT_EQ(period, 2048u);
    EXPECT_EQ(start, size_t(std::lround(0.1 * out.rateHz)));
    EXPECT_EQ(out.data.size(), start + period + 2);
    EXPECT_LT(out.seamError, 0.5);
    EXPECT_EQ(out.data[start + period], out.data[start]);

    // The sine alone: a loop of 2,048 bytes at 8,363 Hz holds 64 cycles of C4.
    const tools::SongSource sine =
        tools::ParseSong("sample 1 x\n rate C-2\n loop 0.05 2048\n layer sine pitch C4\n");
    const tools::SynthesizedSample pure = tools::SynthesizeSample(sine.samples[0]);
    EXPECT_EQ(RisingZeroCrossings(pure.data, pure.loopStart, pure.loopStart + 2048 + 1), 64);
    EXPECT_NEAR(pure.retuneCents, 1.78, 0.01);  // 64.066 cycles asked for

    // A loop's length tunes it: 1,000 bytes hold 31.28 cycles of C4, so the loop plays 31,
    // 15.7 cents flat.
    const tools::SynthesizedSample flat = tools::SynthesizeSample(
        tools::ParseSong("sample 1 x\n rate C-2\n loop 0.05 1000\n layer sine pitch C4\n")
            .samples[0]);
    EXPECT_EQ(RisingZeroCrossings(flat.data, flat.loopStart, flat.loopStart + 1000 + 1), 31);
    EXPECT_NEAR(flat.retuneCents, 15.68, 0.01);
}

TEST(SongSynth, SameSourceSameBytes) {
    const tools::SongSource song = ShowSong();
    for (const tools::SampleSource& s : song.samples) {
        EXPECT_EQ(tools::SynthesizeSample(s).data, tools::SynthesizeSample(s).data) << s.name;
    }
}

// --- the walker and the plan check ----------------------------------------------------------

tools::Module WalkModule() {
    tools::Module m;
    m.patterns.assign(3, tools::EmptyPattern(4));
    m.songLength = 3;
    m.orders[0] = 0;
    m.orders[1] = 1;
    m.orders[2] = 2;
    m.Cell(0, 0, 1) = {0, 0, 0x7, 0x04};  // sync 4 on the first row
    m.Cell(0, 2, 0) = {0, 0, 0xE, 0x60};  // loop start
    m.Cell(0, 3, 0) = {0, 0, 0xE, 0x62};  // rows 2..3 three times
    m.Cell(0, 3, 2) = {0, 0, 0x7, 0x05};
    m.Cell(0, 4, 3) = {0, 0, 0xD, 0x12};   // break to row 12 of the next position
    m.Cell(1, 13, 0) = {0, 0, 0xD, 0x00};  // a break and, in a later channel, a jump: the jump
    m.Cell(1, 13, 1) = {0, 0, 0xB, 0x00};  // wins, back to position 0 at row 0
    m.Cell(2, 0, 0) = {0, 0, 0x7, 0x09};   // never played
    return m;
}

TEST(SongWalker, FollowsLoopsBreaksAndJumpsAsThePlayer) {
    const tools::SongWalk walk = tools::WalkSong(WalkModule());
    // Rows: 0 1 2 3 2 3 2 3 4, then 12 13 of position 1, then the start again.
    EXPECT_EQ(walk.rows, 11);
    EXPECT_EQ(walk.lengthTicks, 66);
    ASSERT_EQ(walk.syncs.size(), 4u);
    const int64_t ticks[4] = {6, 24, 36, 48};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(walk.syncs[i].tick, ticks[i]) << i;
    EXPECT_EQ(tools::SyncValueAt(walk, 5.9), 0);
    EXPECT_EQ(tools::SyncValueAt(walk, 6), 4);
    EXPECT_EQ(tools::SyncValueAt(walk, 66 + 30), 5);  // the second pass
    EXPECT_EQ(tools::SyncValueAt(walk, 66 + 5), 5);   // still the first pass's last value
}

TEST(SongWalker, PlanCheckCatchesLeftoversAndMisses) {
    const tools::SongWalk walk = tools::WalkSong(WalkModule());
    const std::vector<tools::PlanRun> plan = {{0, "first-bump", 1, 0, 40, "sync", 4},
                                              {0, "first-bump", 2, 40, 49, "sync", 5}};
    // The first run ends on a 4 that was written at tick 6, after it started at 0: fine. A
    // run that starts at 40 and ends on a 5 last written at 48: fine as well.
    std::vector<tools::ObservedRun> runs = {{"first-bump", 1, 0, 40, "sync", 4},
                                            {"first-bump", 2, 40, 49, "sync", 5}};
    EXPECT_TRUE(tools::CompareWithPlan(plan, runs, walk, 2).empty());
    // Started after the last 5 of the pass: ended by a leftover value.
    runs[1].start = 50;
    runs[1].end = 50.7;
    const std::vector<std::string> faults = tools::CompareWithPlan(plan, runs, walk, 20);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("left over"), std::string::npos) << faults[0];
    runs[1] = {"first-bump", 2, 40, 60, "limit", -1};
    EXPECT_EQ(tools::CompareWithPlan(plan, runs, walk, 2).size(), 2u);  // time and reason
}

}  // namespace
