// The two bump parts and the greetings part run whole, in virtual time, after the show's own
// start-up: how each ends (its tick limit, a sync value already set, Esc already set), that a
// slow machine keeps the same timeline, which greetings a slow machine skips, and digests of
// frames at chosen ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/globals.h"
#include "base/palette.h"
#include "base/random.h"
#include "base/tick_clock.h"
#include "base/timeline.h"
#include "data/font_glyphs.h"
#include "parts/greetings_part.h"
#include "parts/parts.h"
#include "platform/pc.h"
#include "tests/support/artwork.h"
#include "tests/support/golden.h"
#include "tests/support/show_run.h"

namespace {

constexpr double kTickSeconds = 1 / 50.0013;
constexpr int kW = 320;
constexpr int kTextTop = 92;  // the greetings' rows 92..107

// Watches a part from its start: at every retrace the part's tick count and the screen's
// digest, and the greetings' text rows.
class PartWatch : public pc::FrameSink {
  public:
    struct Shot {
        int32_t ticks;
        std::string digest;
        std::vector<uint8_t> textRows;
    };
    void Frame(const pc::FrameSnapshot& frame) override {
        if (!watching || frame.retrace < 0) return;
        Shot shot{timerTicks.load(), test::FrameDigest(frame), {}};
        if (keepText) {
            const uint8_t* rows = frame.pixels.data() + kTextTop * kW;
            shot.textRows.assign(rows, rows + 16 * kW);
        }
        shots.push_back(std::move(shot));
    }
    // The first retrace at which the part's clock had reached t, counted from the part's
    // ResetTicks (the last time the count went down).
    const Shot* AtTick(int32_t t) const {
        size_t from = 0;
        for (size_t i = 1; i < shots.size(); ++i) {
            if (shots[i].ticks < shots[i - 1].ticks) from = i;
        }
        for (size_t i = from; i < shots.size(); ++i) {
            if (shots[i].ticks >= t) return &shots[i];
        }
        return nullptr;
    }
    bool watching = false;
    bool keepText = false;
    std::vector<Shot> shots;
};

struct PartResult {
    test::PartRun run;
    double seconds = 0;  // from the part's start to its end, machine time
};

// The show's start-up, then `before` and one part, then the shutdown.
PartResult RunPart(const char* name, int variant, int limit, const std::function<void()>& part,
                   PartWatch* watch = nullptr, const std::function<void()>& before = {},
                   const pc::MachineConfig& config = test::ShowConfig()) {
    pc::RunHooks hooks;
    if (watch) hooks.frames.push_back(watch);
    const pc::RunResult result = test::RunWithStartUp(
        config,
        [&] {
            if (before) before();
            if (watch) watch->watching = true;
            TimelineStart(name, variant, limit);
            part();
        },
        hooks);
    EXPECT_EQ(result.report.exitCode, 0) << result.report.fault;
    const std::vector<test::PartRun> runs = test::Timeline(result);
    EXPECT_EQ(runs.size(), 1u);
    PartResult out;
    if (!runs.empty()) {
        out.run = runs[0];
        out.seconds = pc::ToSeconds(runs[0].end - runs[0].start);
    }
    return out;
}

struct PartCase {
    const char* name;
    int variant, limit;
    void (*part)();
    int32_t endTick;  // the t of the last frame, the one that ends the part
    uint8_t sync;     // the value that ends it, 0 for none
};

const PartCase kParts[] = {
    {"first-bump", 1, 764, [] { FirstBumpPart(1, 764); }, 764, 4},
    {"first-bump", 2, 864, [] { FirstBumpPart(2, 864); }, 864, 4},
    {"second-bump", 1, 1256, [] { SecondBumpPart(1, 1256); }, 1257, 5},
    {"second-bump", 2, 830, [] { SecondBumpPart(2, 830); }, 831, 5},
    {"greetings", 1, 814, [] { GreetingsPart(1, 814); }, 990, 0},
};

std::string Label(const PartCase& c) {
    return std::string(c.name) + "-" + std::to_string(c.variant);
}

// Silent, each part runs to its tick limit: the first bump part's last frame has t equal to
// the limit, the others' the first t past it; and a machine that needs 200 ms a frame ends
// each at the same moment, give or take its slow frames.
TEST(PartRuns, EndAtTheirTickLimit) {
    for (const PartCase& c : kParts) {
        const PartResult r = RunPart(c.name, c.variant, c.limit, c.part);
        EXPECT_EQ(r.run.reason, "limit") << Label(c);
        EXPECT_EQ(r.run.ticks, c.endTick) << Label(c);
        EXPECT_NEAR(r.seconds, (c.endTick + 1) * kTickSeconds, 0.05) << Label(c);

        pc::MachineConfig slow = test::ShowConfig();
        slow.frameCost = pc::kMillisecond * 200;
        const PartResult s = RunPart(c.name, c.variant, c.limit, c.part, nullptr, {}, slow);
        EXPECT_EQ(s.run.reason, "limit") << Label(c) << " slow";
        EXPECT_GE(s.run.ticks, c.endTick) << Label(c) << " slow";
        EXPECT_LE(s.run.ticks, c.endTick + 11) << Label(c) << " slow: one frame is 10 ticks";
        // Later by at most two slow frames: the one that sees the limit late, and its own cost.
        EXPECT_GE(s.seconds, r.seconds - 0.05) << Label(c) << " slow";
        EXPECT_LE(s.seconds, r.seconds + 0.45) << Label(c) << " slow";
    }
}

// A sync value that is already set when the part starts: one frame, then the end.
TEST(PartRuns, SyncAlreadySetEndsAfterOneFrame) {
    for (const PartCase& c : kParts) {
        if (c.sync == 0) continue;
        const uint8_t value = c.sync;
        PartWatch watch;
        const PartResult r =
            RunPart(c.name, c.variant, c.limit, c.part, &watch, [value] { syncByte = value; });
        EXPECT_EQ(r.run.reason, "sync") << Label(c);
        EXPECT_EQ(r.run.value, value) << Label(c);
        EXPECT_EQ(r.run.ticks, 0) << Label(c);
        EXPECT_LT(r.seconds, 2 * kTickSeconds) << Label(c) << ": one frame";
    }
    // The other parts' sync values end nothing.
    const PartResult r = RunPart(
        "first-bump", 1, 764, [] { FirstBumpPart(1, 764); }, nullptr, [] { syncByte = 5; });
    EXPECT_EQ(r.run.reason, "limit");
}

// Esc already set: the part returns at once and changes nothing: not the screen, the buffers,
// the palettes, the generator's seed, nor the DAC, except that the first bump part uploads
// black before it looks at Esc.
TEST(PartRuns, EscOnEntryChangesNothing) {
    for (const PartCase& c : kParts) {
        std::vector<uint8_t> memoryBefore, memoryAfter;
        std::array<uint8_t, 768> dacBefore{}, dacAfter{};
        std::vector<uint8_t> palettesBefore, palettesAfter;
        uint32_t seedBefore = 0, seedAfter = 0;
        auto state = [](std::vector<uint8_t>& memory, std::array<uint8_t, 768>& dac,
                        std::vector<uint8_t>& palettes, uint32_t& seed) {
            memory.clear();
            for (uint16_t seg :
                 {bufSeg[0], bufSeg[1], bufSeg[2], bufSeg[3], bufSeg[4], kScreenSeg}) {
                const uint8_t* p = pc::Seg(seg);
                memory.insert(memory.end(), p, p + 65536);
            }
            memory.insert(memory.end(), pc::Seg(auxSeg), pc::Seg(auxSeg) + kAuxBytes);
            dac = pc::CurrentMachine().VgaDevice().Dac();
            palettes.assign(palette, palette + 768);
            palettes.insert(palettes.end(), targetPalette, targetPalette + 768);
            seed = randomSeed;
        };
        const PartResult r = RunPart(c.name, c.variant, c.limit, [&] {
            // Some colours on the DAC and a seed of its own, so that a change would show.
            std::memset(palette, 21, 768);
            SetPaletteBlend(0, 0, 64);
            randomSeed = 12345;
            escapePressed = 1;
            state(memoryBefore, dacBefore, palettesBefore, seedBefore);
            c.part();
            state(memoryAfter, dacAfter, palettesAfter, seedAfter);
        });
        EXPECT_EQ(r.run.reason, "entry-esc") << Label(c);
        EXPECT_TRUE(memoryAfter == memoryBefore) << Label(c) << ": memory changed";
        EXPECT_TRUE(palettesAfter == palettesBefore) << Label(c) << ": palettes changed";
        EXPECT_EQ(seedAfter, seedBefore) << Label(c) << ": the generator was reseeded";
        std::array<uint8_t, 768> black{};
        EXPECT_TRUE(dacAfter == (std::string(c.name) == "first-bump" ? black : dacBefore))
            << Label(c) << ": the DAC";
    }
}

// The greetings part reseeds the generator from the time of day when it runs.
TEST(PartRuns, GreetingsReseedsTheGenerator) {
    pc::MachineConfig config = test::ShowConfig();
    config.clockStart = pc::TimeOfDay{7, 30, 0, 0};
    uint32_t seed = 0;
    RunPart(
        "greetings", 1, 814,
        [&] {
            GreetingsPart(1, 814);
            seed = randomSeed;
        },
        nullptr, {}, config);
    // The low 16 bits are hours x 256 + minutes; the seconds are those of the start-up.
    EXPECT_EQ(seed & 0xFFFF, 7u * 256 + 30);
}

// Which names a run shows, told by the pixels at full text level in the text rows: each name
// is right-aligned at column 303, and its glyph pixels at the font's top level are its mark.
std::vector<int> NamesShown(const PartWatch& watch) {
    int top = 0;
    for (const uint8_t byte : fontGlyphs) top = std::max({top, byte & 15, byte >> 4});
    std::vector<std::vector<bool>> marks;
    for (int n = 0; n < kGreetingCount; ++n) {
        std::vector<bool> mark(16 * kW, false);
        const std::string_view name = greetingNames[n];
        const int x0 = 288 - 16 * int(name.size());
        for (size_t i = 1; i <= name.size(); ++i) {
            const char ch = name[i - 1];
            if (ch < 'A' || ch > 'Z') continue;
            for (int b = 0; b < 128; ++b) {
                const uint8_t byte = fontGlyphs[(ch - 'A') * 128 + b];
                const int row = b / 8, column = x0 + 16 * int(i) + 2 * (b % 8);
                if ((byte & 15) == top) mark[row * kW + column] = true;
                if ((byte >> 4) == top) mark[row * kW + column + 1] = true;
            }
        }
        marks.push_back(mark);
    }
    std::vector<int> shown;
    for (const PartWatch::Shot& s : watch.shots) {
        std::vector<bool> full(16 * kW);
        bool any = false;
        for (int i = 0; i < 16 * kW; ++i) any |= full[i] = (s.textRows[i] >> 4) == top;
        if (!any) continue;
        int which = -1;
        for (int n = 0; n < kGreetingCount; ++n) {
            if (full == marks[n]) which = n;
        }
        EXPECT_GE(which, 0) << "text at full level that is no name, at tick " << s.ticks;
        if (shown.empty() || shown.back() != which) shown.push_back(which);
    }
    return shown;
}

TEST(PartRuns, GreetingsShowEveryNameAndASlowMachineSkipsSome) {
    PartWatch watch;
    watch.keepText = true;
    RunPart(
        "greetings", 1, 814, [] { GreetingsPart(1, 814); }, &watch);
    const std::vector<int> all = NamesShown(watch);
    std::vector<int> expected;
    for (int n = 0; n < 15; ++n) expected.push_back(n);
    EXPECT_EQ(all, expected) << "entry 15 is a space and shows nothing";

    PartWatch slowWatch;
    slowWatch.keepText = true;
    pc::MachineConfig slow = test::ShowConfig();
    slow.frameCost = pc::kMillisecond * 200;
    RunPart(
        "greetings", 1, 814, [] { GreetingsPart(1, 814); }, &slowWatch, {}, slow);
    const std::vector<int> some = NamesShown(slowWatch);
    EXPECT_LT(some.size(), all.size()) << "a frame of 10 ticks jumps over some 8-tick windows";
    EXPECT_FALSE(some.empty());
    for (size_t i = 1; i < some.size(); ++i) EXPECT_LT(some[i - 1], some[i]) << "in order";
}

// Esc during one of the show's 2D runs (steps 3..7): that run ends at its next frame, every
// later run returns at once, and the program ends cleanly.
TEST(PartRuns, EscDuringAShowRunEndsTheRestOfTheShow) {
    const std::vector<test::PartRun> plan = test::Timeline(test::RunShow(test::ShowConfig()));
    ASSERT_EQ(plan.size(), 9u);
    for (size_t step = 2; step <= 6; ++step) {
        pc::MachineConfig config = test::ShowConfig();
        const pc::Time at = plan[step].start + pc::FromSeconds(3.0);
        config.keys = {{at, 0x01}, {at + pc::kMillisecond * 80, 0x81}};
        const pc::RunResult result = test::RunShow(config);
        EXPECT_EQ(result.report.exitCode, 0) << result.report.fault;
        EXPECT_TRUE(result.report.dosBlocks.empty());
        const std::vector<test::PartRun> runs = test::Timeline(result);
        ASSERT_EQ(runs.size(), 9u);
        for (size_t i = 0; i < runs.size(); ++i) {
            const std::string label = plan[step].part + " step " + std::to_string(step + 1);
            if (i < step) {
                EXPECT_EQ(runs[i].reason, plan[i].reason) << label;
            } else if (i > step) {
                EXPECT_EQ(runs[i].reason, "entry-esc") << label << ", run " << i + 1;
            }
        }
        EXPECT_EQ(runs[step].reason, "esc");
        // 3 s after the start is tick 150; the frame that sees Esc is at most one later.
        EXPECT_NEAR(runs[step].ticks, 150, 2) << plan[step].part;
        EXPECT_LT(pc::ToSeconds(runs[step].end - at), 0.05) << "ended at the next frame";
    }
}

// Digests of the screen and DAC at chosen ticks of each run: any changed pixel shows.
TEST(PartRuns, FramesAtChosenTicks) {
    // The golden frames show the texture of data/ and change with another logo too.
    const std::string other = test::OtherArtwork({test::Artwork::kLogo, test::Artwork::kTexture});
    if (!other.empty()) GTEST_SKIP() << other;
    struct Moments {
        const PartCase* part;
        std::vector<int32_t> ticks;
    } moments[] = {
        {&kParts[0], {10, 40, 300, 690}},   // fading in, full, fading out
        {&kParts[1], {10, 200, 400, 800}},  // the cross-fade at several points
        {&kParts[2], {3, 50, 150, 495, 1150}}, {&kParts[3], {100, 500, 780, 820}},
        {&kParts[4], {2, 178, 185, 400, 950}},
    };
    test::GoldenManifest golden("parts2d.txt");
    for (const Moments& m : moments) {
        PartWatch watch;
        RunPart(m.part->name, m.part->variant, m.part->limit, m.part->part, &watch);
        for (int32_t t : m.ticks) {
            const PartWatch::Shot* shot = watch.AtTick(t);
            ASSERT_NE(shot, nullptr) << Label(*m.part) << " t " << t;
            golden.CheckDigest(Label(*m.part) + "-t" + std::to_string(t), 64000 + 768,
                               shot->digest);
        }
    }
}

}  // namespace
