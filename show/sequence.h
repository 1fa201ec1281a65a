#pragma once
// The nine runs of the parts, in the order the show plays them, each with its variant and its
// length limit in ticks of the 50 Hz clock; the show plays them from this table, and the program
// measures its progress against it.
#include <array>
#include <cstdint>
#include <span>

#include "base/timeline.h"

struct ShowRun {
    const char* name;  // the part's name in the timeline
    uint8_t variant;
    uint16_t limit;
    void (*part)(uint8_t variant, uint16_t limit);
};

extern const std::array<ShowRun, 9> kShowRuns;

// Each run in turn: its timeline start, then the part, which returns when the run is over.
void RunShowSequence();

// How far the show has got at machine time `now`, from 0 to 1, by its timeline events: each
// run ended counts one ninth, the running one its ticks so far against its limit (the music
// may end it sooner).
double ShowProgress(std::span<const TimelineEvent> events, pc::Time now);

// The longest the show can take, in machine time: the nine runs to their limits at 50 ticks a
// second, and an allowance for what comes besides (the loading and the tables built between
// runs, the frames a run finishes after its limit, drawing slowed by the host's greatest frame
// cost). The music ends most runs sooner.
pc::Time LongestShow();
