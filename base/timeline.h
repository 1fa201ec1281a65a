#pragma once
// The show's trace of its own timeline: each run of a part, when it started and what ended it.
// Written to the machine's log, which the host saves when asked to (--timeline).
#include <cstdint>

void TimelineStart(const char* part, int variant, int limit);
// reason: "limit", "esc", "sync" (with the value), "entry-esc" (returned at once),
// "no-memory" (its memory was refused).
void TimelineEnd(const char* reason, int32_t ticks, int value = -1);
