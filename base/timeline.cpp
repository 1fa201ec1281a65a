#include "base/timeline.h"

#include <atomic>

#include "base/globals.h"

namespace {

// The show's nine runs take 18; a test may start a few more runs of its own. Events past the
// table are not kept (their lines still go to the log).
constexpr int kMaxEvents = 64;
TimelineEvent events[kMaxEvents];
std::atomic<int> eventCount{0};
int runsStarted = 0;

void Record(const TimelineEvent& event) {
    const int n = eventCount.load(std::memory_order_relaxed);
    if (n < kMaxEvents) {
        events[n] = event;
        eventCount.store(n + 1, std::memory_order_release);
    }
    pc::Log(TimelineLine(event));
}

}  // namespace

void TimelineStart(const char* part, int variant, int limit) {
    TimelineEvent e;
    e.kind = TimelineEvent::Kind::kStart;
    e.run = runsStarted++;
    e.time = pc::Now();
    e.part = part;
    e.variant = variant;
    e.limit = limit;
    Record(e);
}

void TimelineEnd(const char* reason, int32_t ticks, int value) {
    TimelineEvent e;
    e.kind = TimelineEvent::Kind::kEnd;
    e.run = runsStarted - 1;
    e.time = pc::Now();
    e.reason = reason;
    e.ticks = ticks;
    e.value = value;
    Record(e);
}

std::optional<RunEnd> FrameEnd(int32_t t, int32_t lastTick, int endSync) {
    if (escapePressed) return RunEnd::kEsc;
    if (t > lastTick) return RunEnd::kLimit;
    if (syncByte == endSync) return RunEnd::kSync;
    return std::nullopt;
}

void TimelineEnd(RunEnd end, int32_t ticks, int endSync) {
    switch (end) {
        case RunEnd::kEsc:
            TimelineEnd("esc", ticks);
            return;
        case RunEnd::kLimit:
            TimelineEnd("limit", ticks);
            return;
        case RunEnd::kSync:
            TimelineEnd("sync", ticks, endSync);
            return;
    }
}

std::span<const TimelineEvent> TimelineEvents() {
    return {events, size_t(eventCount.load(std::memory_order_acquire))};
}

std::string TimelineLine(const TimelineEvent& e) {
    if (e.kind == TimelineEvent::Kind::kStart) {
        return std::string("start ") + e.part + " " + std::to_string(e.variant) + " " +
               std::to_string(e.limit);
    }
    std::string line = std::string("end ") + e.reason;
    if (e.value >= 0) line += " " + std::to_string(e.value);
    return line + " t=" + std::to_string(e.ticks);
}

void ResetTimelineState() {
    eventCount.store(0, std::memory_order_release);
    runsStarted = 0;
}
