#include "platform/capture.h"

#include <cstdio>

#include "platform/png.h"

namespace pc {

PngCaptureSink::PngCaptureSink(std::string everyRetraceDir, std::string atTimesDir)
    : retraceDir_(std::move(everyRetraceDir)), timesDir_(std::move(atTimesDir)) {}

std::string PngCaptureSink::CaptureName(Time t) {
    char name[64];
    std::snprintf(name, sizeof name, "capture_%010.4f.png", ToSeconds(t));
    return name;
}

void PngCaptureSink::Frame(const FrameSnapshot& frame) {
    std::string path;
    if (frame.retrace >= 0) {
        if (retraceDir_.empty()) return;
        char name[64];
        std::snprintf(name, sizeof name, "/frame_%06lld.png", static_cast<long long>(frame.retrace));
        path = retraceDir_ + name;
    } else {
        if (timesDir_.empty()) return;
        path = timesDir_ + "/" + CaptureName(frame.time);
    }
    if (WriteScreenPng(path, frame)) {
        ++written_;
    } else {
        failed_ = true;
    }
}

}  // namespace pc
