// The opening and the text-and-object part run whole, in virtual time, after the show's own
// start-up: their colours over time, their answers to the music's sync values and to Esc, and
// the whole silent show's timeline.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/globals.h"
#include "base/palette.h"
#include "base/tick_clock.h"
#include "base/timeline.h"
#include "parts/opening_part.h"
#include "parts/parts.h"
#include "parts/text_object_part.h"
#include "platform/pc.h"
#include "tests/support/show_run.h"

namespace {

using Dac = std::array<uint8_t, 768>;
constexpr double kTickSeconds = 1 / 50.0013;
constexpr double kRetraceSeconds = 1796.0 / 125875;  // one VGA frame

// Watches a part from its start: the DAC and the part's tick count at every retrace, and the
// music's sync values set at scripted moments as the player's interrupt would set them.
class PartWatch : public pc::FrameSink {
  public:
    struct Shot {
        double seconds;  // after the part's start
        int32_t ticks;
        Dac dac;
    };
    struct SyncAt {
        double seconds;
        uint8_t value;
    };

    void Frame(const pc::FrameSnapshot& frame) override {
        if (origin < 0 || frame.time < origin) return;
        if (frame.retrace < 0) return;
        const double seconds = pc::ToSeconds(frame.time - origin);
        while (next_ < script.size() && seconds >= script[next_].seconds) {
            syncByte = script[next_++].value;
        }
        shots.push_back(Shot{seconds, timerTicks.load(), frame.dac});
    }
    // The first retrace after `from` seconds whose DAC is not all black.
    double FirstLit(double from = 0) const {
        for (const Shot& s : shots) {
            if (s.seconds < from) continue;
            for (uint8_t v : s.dac) {
                if (v != 0) return s.seconds;
            }
        }
        return -1;
    }

    std::vector<SyncAt> script;
    pc::Time origin = -1;
    std::vector<Shot> shots;

  private:
    size_t next_ = 0;
};

struct PartResult {
    test::PartRun run;
    double seconds = 0;  // from the part's start to its end
};

// The show's start-up, then one part with syncByte preset to `sync`, then the shutdown.
PartResult RunPart(PartWatch& watch, const char* name, int variant, int limit,
                   const std::function<void()>& part, uint8_t sync = 0,
                   const pc::MachineConfig& config = test::ShowConfig()) {
    pc::RunHooks hooks;
    hooks.frames.push_back(&watch);
    const pc::RunResult result = test::RunWithStartUp(
        config,
        [&] {
            pc::Machine& m = pc::CurrentMachine();
            watch.origin = m.Now();
            syncByte = sync;
            TimelineStart(name, variant, limit);
            part();
        },
        hooks);
    EXPECT_EQ(result.report.exitCode, 0) << result.report.fault;
    EXPECT_TRUE(result.report.dosBlocks.empty()) << "every block released";
    const auto runs = test::Timeline(result);
    EXPECT_EQ(runs.size(), 1u);
    PartResult out;
    if (!runs.empty()) {
        out.run = runs[0];
        out.seconds = pc::ToSeconds(runs[0].end - runs[0].start);
    }
    return out;
}

// --- the opening ---------------------------------------------------------------------------

// Every retrace shows the colours of one frame of a fade window, in the order of the ticks;
// between the windows the last colours of the window before stay. An upload at t = 64, 500,
// 564, 1000, 1064, 1300 or 1364 would show (0, 64), (64, 64), (64, 0) or (0, 0), which no
// window makes (or, for (0, 0), makes only at its start).
TEST(OpeningRun, EachLayerFadesInItsOwnWindow) {
    PartWatch watch;
    const PartResult r = RunPart(watch, "opening", 0, 1364, [] { OpeningPart(); });
    EXPECT_EQ(r.run.reason, "limit");
    EXPECT_EQ(r.run.ticks, 1365) << "the first frame past 1,364 ends the part";
    EXPECT_NEAR(r.seconds, 1366 * kTickSeconds, 0.05);

    std::map<Dac, std::pair<int32_t, int32_t>> ticksOf;  // the first and last tick of a DAC
    const auto mix = [](int a, int b) {
        Dac d;
        MixPalette(uint8_t(a), uint8_t(b), d.data());
        return d;
    };
    for (int32_t t = 0; t <= 1365; ++t) {
        uint8_t a, b;
        if (!OpeningColours(t, a, b)) continue;
        auto [it, fresh] = ticksOf.try_emplace(mix(a, b), t, t);
        if (!fresh) it->second.second = t;
    }
    for (const auto& [a, b] : {std::pair{0, 64}, {64, 64}, {64, 0}}) {
        ASSERT_EQ(ticksOf.count(mix(a, b)), 0u) << a << "," << b;
    }
    int32_t done = 0;
    int plateaus[4] = {};
    for (const PartWatch::Shot& s : watch.shots) {
        const auto it = ticksOf.find(s.dac);
        ASSERT_NE(it, ticksOf.end()) << "colours of no window at tick " << s.ticks;
        ASSERT_GE(it->second.second, done) << "colours of an earlier tick at tick " << s.ticks;
        done = std::max(done, it->second.first);
        const auto plateau = [&](int k, int32_t from, int32_t to, int a, int b) {
            if (s.ticks < from || s.ticks > to) return;
            EXPECT_EQ(s.dac, mix(a, b)) << "tick " << s.ticks;
            ++plateaus[k];
        };
        plateau(0, 66, 500, 0, 63);
        plateau(1, 566, 1000, 63, 64);
        plateau(2, 1066, 1300, 64, 1);
        plateau(3, 1365, 1365, 1, 0);
    }
    for (int n : plateaus) EXPECT_GT(n, 0);
}

TEST(OpeningRun, EscAlreadyPressedReturnsAtOnce) {
    PartWatch watch;
    const PartResult r = RunPart(watch, "opening", 0, 1364, [] {
        escapePressed = 1;
        OpeningPart();
    });
    EXPECT_EQ(r.run.reason, "entry-esc");
    EXPECT_LT(r.seconds, 1e-3);
}

// --- the text-and-object part ----------------------------------------------------------------

// The hold lifts the colours by 32 while the sync value is 1 and ends on 2; the 3D phase ends
// on 3.
TEST(TextObjectRun, LogoHoldFlashesOnOneAndEndsOnTwo) {
    PartWatch watch;
    watch.script = {{1.0, 1}, {1.6, 0}, {2.0, 2}, {5.0, 3}};
    const PartResult r = RunPart(watch, "text-object", 2, 900, [] { TextObjectPart(2, 900); });
    EXPECT_EQ(r.run.reason, "sync");
    EXPECT_EQ(r.run.value, 3);
    EXPECT_NEAR(r.run.ticks, 3.0 / kTickSeconds, 2) << "the 3D phase started at sync 2";
    Dac plain, flash;
    for (int i = 0; i < 768; ++i) {
        plain[size_t(i)] = picturePalette[i];
        flash[size_t(i)] = uint8_t(std::min(picturePalette[i] + 32, 63));
    }
    int plainShots = 0, flashShots = 0;
    for (const PartWatch::Shot& s : watch.shots) {
        if (s.seconds > 0.5 && s.seconds < 0.95) {
            EXPECT_EQ(s.dac, plain) << s.seconds;
            ++plainShots;
        } else if (s.seconds > 1.05 && s.seconds < 1.55) {
            EXPECT_EQ(s.dac, flash) << s.seconds;
            ++flashShots;
        }
    }
    EXPECT_GT(plainShots, 20);
    EXPECT_GT(flashShots, 20);
}

// Variant 1 waits in the dark for sync value 6 (at most 201 ticks); 2 and 3 do nothing there.
TEST(TextObjectRun, TextWaitEndsOnSixOnly) {
    struct Case {
        uint8_t sync;
        double lit;      // when the fade-in starts
        double seconds;  // the whole run
        const char* reason;
    };
    const double fade = 16 * kRetraceSeconds, hold = 300 * kTickSeconds;
    const double phase = 51 * kTickSeconds, wait = 201 * kTickSeconds;
    const Case cases[] = {
        {6, 0, fade + hold + phase, "limit"},     // even at tick 0; 6 does not end the hold
        {2, wait, wait + fade + phase, "limit"},  // 2 ends the hold at once
        {3, wait, wait + fade + hold, "sync"},    // 3 ends the 3D phase at its first frame
    };
    for (const Case& c : cases) {
        PartWatch watch;
        const PartResult r = RunPart(
            watch, "text-object", 1, 50, [] { TextObjectPart(1, 50); }, c.sync);
        EXPECT_NEAR(watch.FirstLit(), c.lit, 0.03) << int(c.sync);
        EXPECT_NEAR(r.seconds, c.seconds, 0.06) << int(c.sync);
        EXPECT_EQ(r.run.reason, c.reason) << int(c.sync);
    }
}

// Esc is not looked at during the introduction: the run finishes it, draws one 3D frame and
// ends.
TEST(TextObjectRun, EscDuringTheIntroductionEndsAfterOneFrame) {
    double startUp = 0;
    test::RunWithStartUp(test::ShowConfig(),
                         [&] { startUp = pc::ToSeconds(pc::CurrentMachine().Now()); });
    pc::MachineConfig config = test::ShowConfig();
    config.keys = {{pc::FromSeconds(startUp + 2.0), 0x01}, {pc::FromSeconds(startUp + 2.1), 0x81}};
    PartWatch watch;
    const PartResult r = RunPart(
        watch, "text-object", 2, 900, [] { TextObjectPart(2, 900); }, 0, config);
    EXPECT_EQ(r.run.reason, "esc");
    EXPECT_EQ(r.run.ticks, 0);
    EXPECT_NEAR(r.seconds, 16 * kRetraceSeconds + 300 * kTickSeconds, 0.05);
}

// The limit is tested after the frame: the frame whose tick passes it is still drawn.
TEST(TextObjectRun, TheFramePastTheLimitEndsThePart) {
    PartWatch watch;
    const PartResult r = RunPart(watch, "text-object", 3, 0, [] { TextObjectPart(3, 0); });
    EXPECT_EQ(r.run.reason, "limit");
    EXPECT_EQ(r.run.ticks, 1);
    EXPECT_LT(r.seconds, 2 * kTickSeconds + kRetraceSeconds) << "within two ticks";
}

// --- the whole show --------------------------------------------------------------------------

struct Planned {
    const char* part;
    int variant, limit;
    double seconds;  // the run's length when only the tick limits end the parts (0: not ours)
};
const double kFade = 16 * kRetraceSeconds, kHold = 300 * kTickSeconds;
const Planned kPlan[] = {
    {"opening", 0, 1364, 1366 * kTickSeconds},
    {"text-object", 2, 900, kFade + kHold + 901 * kTickSeconds},
    {"greetings", 1, 814, 0},
    {"first-bump", 1, 764, 0},
    {"second-bump", 1, 1256, 0},
    {"first-bump", 2, 864, 0},
    {"second-bump", 2, 830, 0},
    {"text-object", 1, 1500, 201 * kTickSeconds + kFade + kHold + 1501 * kTickSeconds},
    {"text-object", 3, 1500, 1501 * kTickSeconds},
};

TEST(WholeShow, SilentShowPlaysTheNineRunsToTheirLimits) {
    const pc::RunResult result = test::RunShow(test::ShowConfig());
    EXPECT_EQ(result.report.exitCode, 0) << result.report.fault;
    const auto runs = test::Timeline(result);
    ASSERT_EQ(runs.size(), std::size(kPlan));
    pc::Time previousEnd = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const test::PartRun& run = runs[i];
        const Planned& plan = kPlan[i];
        EXPECT_EQ(run.part, plan.part) << i;
        EXPECT_EQ(run.variant, plan.variant) << i;
        EXPECT_EQ(run.limit, plan.limit) << i;
        EXPECT_EQ(run.reason, "limit") << i;
        EXPECT_GE(run.start, previousEnd) << i;
        previousEnd = run.end;
        if (plan.seconds > 0) {
            EXPECT_EQ(run.ticks, plan.limit + 1) << i;
            EXPECT_NEAR(pc::ToSeconds(run.end - run.start), plan.seconds, 0.06) << i;
        } else {
            EXPECT_GE(run.ticks, plan.limit) << i;
        }
    }
}

// With no room for the scene's arrays the 3D parts end at once and the show goes on.
TEST(WholeShow, RefusedSceneMemoryEndsOnlyThe3DRuns) {
    uint16_t atStart = 0, afterStartUp = 0;
    test::RunBare(test::ShowConfig(),
                  [&] { atStart = pc::CurrentMachine().DosMem().LargestFree(); });
    test::RunWithStartUp(test::ShowConfig(),
                         [&] { afterStartUp = pc::CurrentMachine().DosMem().LargestFree(); });
    pc::MachineConfig config = test::ShowConfig();
    config.freeParagraphs = uint16_t(atStart - afterStartUp + 300);  // the opening needs 475
    const pc::RunResult result = test::RunShow(config);
    EXPECT_EQ(result.report.exitCode, 0) << result.report.fault;
    EXPECT_TRUE(result.report.dosBlocks.empty());
    const auto runs = test::Timeline(result);
    ASSERT_EQ(runs.size(), std::size(kPlan));
    for (size_t i = 0; i < runs.size(); ++i) {
        const bool scene =
            std::string(kPlan[i].part) == "opening" || std::string(kPlan[i].part) == "text-object";
        EXPECT_EQ(runs[i].reason, scene ? "no-memory" : "limit") << i;
        if (scene) {
            EXPECT_LT(pc::ToSeconds(runs[i].end - runs[i].start), 0.01) << i;
        }
    }
    // Each skipped run says so on the console: the opening once, the 3D object four times.
    std::string console;
    for (const auto& rows : result.report.consoleBeforeModeChanges) {
        for (const std::string& row : rows) console += row + "\n";
    }
    for (const std::string& row : result.report.consoleRows) console += row + "\n";
    auto count = [&console](const std::string& line) {
        size_t n = 0;
        for (size_t at = console.find(line); at != std::string::npos;
             at = console.find(line, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("Not enough memory for the opening scene: the run is skipped."), 1u) << console;
    EXPECT_EQ(
        count("Not enough memory for the 3D object: the run is skipped."),
        size_t(std::count_if(std::begin(kPlan), std::end(kPlan),
                             [](const auto& p) { return std::string(p.part) == "text-object"; })))
        << console;
}

}  // namespace
