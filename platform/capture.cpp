#include "platform/capture.h"

#include <cstdio>

#include "platform/png.h"

namespace pc {

PngCaptureSink::PngCaptureSink(std::string everyRetraceDir, std::string atTimesDir)
    : retraceDir_(std::move(everyRetraceDir)), timesDir_(std::move(atTimesDir)) {}

std::string StemName(const char* prefix, Time t) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%010.4f", prefix, ToSeconds(t));
    return name;
}

std::string PngCaptureSink::CaptureName(Time t) {
    return StemName("capture", t) + ".png";
}

bool WriteScreenPair(const std::string& stem, const FrameSnapshot& frame) {
    const bool small = WriteScreenPng(stem + ".png", frame);
    return WriteScaledScreenPng(stem + "_1600x1200.png", frame) && small;
}

void PngCaptureSink::Frame(const FrameSnapshot& frame) {
    bool ok;
    if (frame.retrace >= 0) {
        if (retraceDir_.empty() || frame.time < firstTime_) return;
        char name[64];
        std::snprintf(name, sizeof name, "/frame_%06lld.png", static_cast<long long>(frame.retrace));
        ok = WriteScreenPng(retraceDir_ + name, frame);
    } else {
        if (timesDir_.empty()) return;
        ok = WriteScreenPair(timesDir_ + "/" + StemName("capture", frame.time), frame);
    }
    if (ok) {
        ++written_;
    } else {
        failed_ = true;
    }
}

}  // namespace pc
