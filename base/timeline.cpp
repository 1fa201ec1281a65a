#include "base/timeline.h"

#include <string>

#include "platform/pc.h"

void TimelineStart(const char* part, int variant, int limit) {
    pc::Log(std::string("start ") + part + " " + std::to_string(variant) + " " +
            std::to_string(limit));
}

void TimelineEnd(const char* reason, int32_t ticks, int value) {
    std::string line = std::string("end ") + reason;
    if (value >= 0) line += " " + std::to_string(value);
    line += " t=" + std::to_string(ticks);
    pc::Log(line);
}
