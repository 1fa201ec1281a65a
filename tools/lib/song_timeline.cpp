#include "tools/lib/song_timeline.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <stdexcept>

namespace tools {

namespace {

constexpr int64_t kMaxRows = 1'000'000;

// The tick count a part reads at `now` after resetting it at `reset`: the interrupts between.
int Count(double reset, double now) {
    return int(std::floor(now) - std::floor(reset));
}

double NextRetrace(double t) {
    return (std::floor(t / kFrameTicks + 1e-9) + 1) * kFrameTicks;
}

// The latest write at or before `tick`, the song repeating, of `value` (or of any value for
// -1): its time, or -infinity when there is none.
double LatestWrite(const SongWalk& walk, double tick, int value, uint8_t* found = nullptr) {
    const double length = double(walk.lengthTicks);
    for (int64_t pass = int64_t(std::floor(tick / length)); pass >= 0; --pass) {
        for (auto it = walk.syncs.rbegin(); it != walk.syncs.rend(); ++it) {
            const double at = double(it->tick) + double(pass) * length;
            if (at <= tick && (value < 0 || it->value == value)) {
                if (found) *found = it->value;
                return at;
            }
        }
    }
    return -std::numeric_limits<double>::infinity();
}

using EndTest = std::function<bool(int t, uint8_t sync)>;

// A frame loop: each frame reads the clock, waits for the retrace, then tests its end with
// that reading and the sync value of the moment. Returns the end time.
double FrameLoop(const SongWalk& walk, double reset, const EndTest& ends) {
    for (double now = reset;;) {
        const int t = Count(reset, now);
        now = NextRetrace(now);
        if (ends(t, SyncValueAt(walk, now))) return now;
    }
}

ModelRun LimitOrSync(const SongWalk& walk, ModelRun run, const std::function<bool(int)>& limit,
                     int syncValue) {
    run.end = FrameLoop(walk, run.start, [&](int t, uint8_t sync) {
        if (limit(t)) {
            run.reason = "limit";
            run.value = -1;
            return true;
        }
        if (syncValue >= 0 && sync == syncValue) {
            run.reason = "sync";
            run.value = syncValue;
            return true;
        }
        return false;
    });
    return run;
}

ModelRun TextObject(const SongWalk& walk, ModelRun run) {
    double now = run.start;
    if (run.variant == 1) {
        // The dark wait polls syncByte and the clock: it sees each interrupt as it comes.
        ModelPhase wait{"wait", now, now, "sync", 6};
        const double reset = now;
        if (SyncValueAt(walk, now) != 6) {
            for (double k = std::floor(now) + 1;; k += 1) {
                wait.end = k;
                if (SyncValueAt(walk, k) == 6) break;
                if (Count(reset, k) > 200) {
                    wait.reason = "limit";
                    wait.value = -1;
                    break;
                }
            }
        }
        now = wait.end;
        run.phases.push_back(wait);
    }
    if (run.variant == 1 || run.variant == 2) {
        for (int i = 0; i < 16; ++i) now = NextRetrace(now);  // the fade-in
        ModelPhase hold{"hold", now, now, "", -1};
        for (const double reset = now;;) {
            now = NextRetrace(now);
            const int t = Count(reset, now);
            const uint8_t sync = SyncValueAt(walk, now);
            if (t >= 300 || sync == 2) {
                hold.reason = sync == 2 ? "sync" : "limit";
                hold.value = sync == 2 ? 2 : -1;
                break;
            }
        }
        hold.end = now;
        run.phases.push_back(hold);
    }
    ModelRun phase = run;
    phase.start = now;
    phase = LimitOrSync(
        walk, phase, [&](int t) { return t > run.limit; }, 3);
    run.phases.push_back({"3d", now, phase.end, phase.reason, phase.value});
    run.end = phase.end;
    run.reason = phase.reason;
    run.value = phase.value;
    return run;
}

}  // namespace

SongWalk WalkSong(const Module& module) {
    SongWalk walk;
    const int channels = module.channelCount;
    std::array<uint16_t, 8> loopRow{}, loopCount{};
    int songPos = 0;
    uint16_t row = 0;
    for (int64_t played = 0;; ++played) {
        if (songPos >= module.songLength) songPos = 0;
        if (played > 0 && songPos == 0 && row == 0) {
            walk.rows = int(played);
            walk.lengthTicks = played * kTicksPerRow;
            return walk;
        }
        if (played == kMaxRows) throw std::runtime_error("the song never returns to its start");
        const size_t pattern = module.orders[size_t(songPos)];
        bool breakDone = false, jumpDone = false;
        const int64_t tick = (played + 1) * kTicksPerRow;
        const uint16_t thisRow = row;
        const int thisPos = songPos;
        for (int c = 0; c < channels && pattern < module.patterns.size(); ++c) {
            const ModuleCell& cell = module.Cell(int(pattern), thisRow, c);
            const uint8_t x = cell.param >> 4, y = cell.param & 15;
            switch (cell.effect) {
                case 0x7:
                    walk.syncs.push_back({tick, cell.param, thisPos, thisRow});
                    break;
                case 0xB:
                    row = 0xFFFF;
                    songPos = cell.param;
                    jumpDone = true;
                    break;
                case 0xD:
                    if (!breakDone) {
                        int target = 10 * x + y;
                        if (target > 63) target = 0;
                        if (!jumpDone) ++songPos;
                        row = uint16_t(target - 1);
                        breakDone = true;
                    }
                    break;
                case 0xE:
                    if (x == 6) {
                        if (y == 0) {
                            loopRow[size_t(c)] = row;
                        } else {
                            loopCount[size_t(c)] =
                                loopCount[size_t(c)] == 0 ? y : uint16_t(loopCount[size_t(c)] - 1);
                            if (loopCount[size_t(c)] != 0) row = uint16_t(loopRow[size_t(c)] - 1);
                        }
                    }
                    break;
                default:
                    break;
            }
        }
        row = uint16_t(row + 1);
        if (row == 64) {
            row = 0;
            ++songPos;
        }
    }
}

uint8_t SyncValueAt(const SongWalk& walk, double tick) {
    uint8_t value = 0;
    LatestWrite(walk, tick, -1, &value);
    return value;
}

std::vector<ModelRun> PredictShow(const SongWalk& walk) {
    struct Step {
        const char* part;
        int variant, limit;
    };
    static const Step kShow[9] = {
        {"opening", 0, 1364},    {"text-object", 2, 900},  {"greetings", 1, 814},
        {"first-bump", 1, 764},  {"second-bump", 1, 1256}, {"first-bump", 2, 864},
        {"second-bump", 2, 830}, {"text-object", 1, 1500}, {"text-object", 3, 1500}};
    std::vector<ModelRun> runs;
    double now = 0;
    for (const Step& step : kShow) {
        ModelRun run;
        run.part = step.part;
        run.variant = step.variant;
        run.limit = step.limit;
        run.start = now;
        const std::string part = step.part;
        const int limit = step.limit;
        if (part == "opening") {
            run = LimitOrSync(
                walk, run, [](int t) { return t > 1364; }, -1);
        } else if (part == "greetings") {
            run = LimitOrSync(
                walk, run, [limit](int t) { return t > limit + 175; }, -1);
        } else if (part == "first-bump") {
            run = LimitOrSync(
                walk, run, [limit](int t) { return t >= limit; }, 4);
        } else if (part == "second-bump") {
            run = LimitOrSync(
                walk, run, [limit](int t) { return t > limit; }, 5);
        } else {
            run = TextObject(walk, run);
        }
        runs.push_back(run);
        now = run.end;
    }
    return runs;
}

std::vector<std::string> CompareWithPlan(const std::vector<PlanRun>& plan,
                                         const std::vector<ObservedRun>& runs, const SongWalk& walk,
                                         double toleranceTicks) {
    std::vector<std::string> faults;
    auto fault = [&faults](size_t i, const std::string& what) {
        faults.push_back("run " + std::to_string(i + 1) + ": " + what);
    };
    if (plan.size() != runs.size()) {
        faults.push_back("the plan has " + std::to_string(plan.size()) + " runs, the show " +
                         std::to_string(runs.size()));
    }
    char text[160];
    for (size_t i = 0; i < std::min(plan.size(), runs.size()); ++i) {
        const PlanRun& p = plan[i];
        const ObservedRun& r = runs[i];
        if (p.part != r.part || p.variant != r.variant) {
            fault(i, "planned " + p.part + " " + std::to_string(p.variant) + ", ran " + r.part +
                         " " + std::to_string(r.variant));
            continue;
        }
        if (std::fabs(p.start - r.start) > toleranceTicks ||
            std::fabs(p.end - r.end) > toleranceTicks) {
            std::snprintf(text, sizeof text, "planned %.1f..%.1f, ran %.1f..%.1f", p.start, p.end,
                          r.start, r.end);
            fault(i, text);
        }
        if (p.reason != r.reason || p.value != r.value) {
            fault(i, "planned to end by " + p.reason + " " + std::to_string(p.value) +
                         ", ended by " + r.reason + " " + std::to_string(r.value));
        }
        if (r.reason == "sync") {
            const double written = LatestWrite(walk, r.end, r.value);
            if (!(written > r.start)) {
                std::snprintf(text, sizeof text,
                              "ended by sync %d left over from before its start at %.1f", r.value,
                              r.start);
                fault(i, text);
            }
        }
    }
    return faults;
}

}  // namespace tools
