#include "show/sequence.h"

#include <algorithm>

#include "parts/parts.h"

// The opening has its length built in; its limit here is the same 1,364 ticks, for the
// timeline and the progress.
const std::array<ShowRun, 9> kShowRuns = {{
    {"opening", 0, 1364, [](uint8_t, uint16_t) { OpeningPart(); }},
    {"text-object", 2, 900, TextObjectPart},
    {"greetings", 1, 814, GreetingsPart},
    {"first-bump", 1, 764, FirstBumpPart},
    {"second-bump", 1, 1256, SecondBumpPart},
    {"first-bump", 2, 864, FirstBumpPart},
    {"second-bump", 2, 830, SecondBumpPart},
    {"text-object", 1, 1500, TextObjectPart},
    {"text-object", 3, 1500, TextObjectPart},
}};

void RunShowSequence() {
    for (const ShowRun& run : kShowRuns) {
        TimelineStart(run.name, run.variant, run.limit);
        run.part(run.variant, run.limit);
    }
}

double ShowProgress(std::span<const TimelineEvent> events, pc::Time now) {
    if (events.empty()) return 0;
    constexpr double kTicksPerSecond = 50.0;
    const TimelineEvent& last = events.back();
    double runs = last.run + 1;
    if (last.kind == TimelineEvent::Kind::kStart) {
        const double ticks = pc::ToSeconds(now - last.time) * kTicksPerSecond;
        runs = last.run + (last.limit > 0 ? std::min(1.0, ticks / last.limit) : 0);
    }
    return std::min(1.0, runs / double(kShowRuns.size()));
}

pc::Time LongestShow() {
    constexpr int kTicksPerSecond = 50;
    constexpr pc::Time kBesides = 75 * pc::kUnitsPerSecond;
    pc::Time ticks = 0;
    for (const ShowRun& run : kShowRuns) ticks += run.limit;
    return ticks * pc::kUnitsPerSecond / kTicksPerSecond + kBesides;
}
