#pragma once
// The music against the show's timeline: when the module's rows and sync commands play, what
// the nine runs of the parts do with them, and how that compares with the sync plan written
// in the music's source.
//
// Times are in ticks of the player's clock since the music started (the player's first
// interrupt is tick 1; at speed 6 the n-th row played, counted from 0, plays on tick
// 6 (n + 1)). Each part reads the clock as its own count since it reset it, and syncByte, the
// last value a 7xx wrote.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/module_format.h"
#include "tools/lib/song_source.h"

namespace tools {

inline constexpr int kTicksPerRow = 6;
// One frame of the show (a retrace of VGA mode 13h) in ticks of the 50 Hz clock.
inline constexpr double kFrameTicks = 50.0 * 1796.0 / 125875.0;

struct SyncWrite {
    int64_t tick = 0;
    uint8_t value = 0;
    int position = 0, row = 0;
};

struct SongWalk {
    std::vector<SyncWrite> syncs;  // one pass, in time order
    int64_t lengthTicks = 0;       // one pass: until the song is back at its first row
    int rows = 0;                  // rows played in one pass
};

// Walks the song as the player plays it (pattern breaks, position jumps, pattern loops) until
// it returns to its first row; throws when it never does.
SongWalk WalkSong(const Module& module);

// syncByte at `tick` with the song repeating: the value of the last write at or before it.
uint8_t SyncValueAt(const SongWalk& walk, double tick);

// A phase of a run that waits for the music: the dark wait, the hold and the 3D phase of the
// text part.
struct ModelPhase {
    std::string name;  // "wait", "hold", "3d"
    double start = 0, end = 0;
    std::string reason;  // "limit" or "sync"
    int value = -1;
};

struct ModelRun {
    std::string part;  // the show's names: opening, text-object, greetings, first-bump, ...
    int variant = 0, limit = 0;
    double start = 0, end = 0;
    std::string reason;
    int value = -1;
    std::vector<ModelPhase> phases;
};

// The show's nine runs as the parts' rules and the music make them, with no time spent in
// set-ups and the retraces at whole multiples of kFrameTicks.
std::vector<ModelRun> PredictShow(const SongWalk& walk);

// A run as it happened (from the show's timeline or the model), in ticks.
struct ObservedRun {
    std::string part;
    int variant = 0;
    double start = 0, end = 0;
    std::string reason;
    int value = -1;
};

// Differences between the plan and the runs: part, variant, reason and value must match,
// start and end lie within `toleranceTicks`; and every run that a sync value ended must have
// seen that value written after it started (not left over from the run before). One line per
// fault, empty when the runs follow the plan.
std::vector<std::string> CompareWithPlan(const std::vector<PlanRun>& plan,
                                         const std::vector<ObservedRun>& runs, const SongWalk& walk,
                                         double toleranceTicks);

}  // namespace tools
