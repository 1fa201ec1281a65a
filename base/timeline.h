#pragma once
// The show's trace of its own timeline: each run of a part, when it started and what ended it.
// Kept as events in a fixed table for whoever follows the show while it runs (the program's
// progress bar), and written line by line to the machine's log, which the host saves when asked
// to (--timeline).
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/pc.h"

struct TimelineEvent {
    enum class Kind : uint8_t { kStart, kEnd };
    Kind kind = Kind::kStart;
    int run = 0;        // the runs of this program counted from 0, in the order they started
    pc::Time time = 0;  // the machine's time when it happened
    // kStart: the part's name (a string that lives for the program), its variant and its
    // length limit in ticks.
    const char* part = "";
    int variant = 0, limit = 0;
    // kEnd: what ended the run, the part's clock then, and the sync value that ended it.
    const char* reason = "";
    int32_t ticks = 0;
    int value = -1;  // -1: not ended by the music
};

// A run begins: its event, numbered after the runs before it.
void TimelineStart(const char* part, int variant, int limit);
// The running part ends. reason: "limit", "esc", "sync" (with the value), "entry-esc"
// (returned at once), "no-memory" (its memory was refused).
void TimelineEnd(const char* reason, int32_t ticks, int value = -1);

// What ends a part's frame loop.
enum class RunEnd : uint8_t { kEsc, kLimit, kSync };

// The test every part makes after showing the frame of tick t of its clock, in this order: Esc
// pressed, t past lastTick, the music's sync value at endSync (-1: the music does not end this
// part). Nothing yet: the loop goes on.
std::optional<RunEnd> FrameEnd(int32_t t, int32_t lastTick, int endSync = -1);
// The frame loop's end in the timeline: "esc", "limit", or "sync" with endSync.
void TimelineEnd(RunEnd end, int32_t ticks, int endSync = -1);

// The events so far, oldest first. Safe from another thread while the show runs: an event is
// complete before it is counted, and never changes after.
std::span<const TimelineEvent> TimelineEvents();

// An event's line in the timeline: "start opening 0 1364", "end sync 4 t=765".
std::string TimelineLine(const TimelineEvent& event);

// No events: part of the reset at program load.
void ResetTimelineState();
