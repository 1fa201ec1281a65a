#include "host/capture.h"

#include <array>
#include <cstdio>
#include <vector>

#include "formats/png.h"

namespace host {

namespace {

std::array<uint8_t, 768> Palette8(const pc::FrameSnapshot& frame) {
    std::array<uint8_t, 768> p;
    for (size_t i = 0; i < 768; ++i) p[i] = pc::DacTo8Bit(frame.dac[i]);
    return p;
}

}  // namespace

bool WriteScreenPng(const std::string& path, const pc::FrameSnapshot& frame) {
    return formats::WritePng(path, pc::kScreenWidth, pc::kScreenHeight, frame.pixels.data(),
                             Palette8(frame));
}

bool WriteScaledScreenPng(const std::string& path, const pc::FrameSnapshot& frame) {
    constexpr int kW = pc::kScreenWidth * 5, kH = pc::kScreenHeight * 6;
    std::vector<uint8_t> big(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y) {
        const uint8_t* src = frame.pixels.data() + (y / 6) * pc::kScreenWidth;
        uint8_t* dst = big.data() + size_t(y) * kW;
        for (int x = 0; x < kW; ++x) dst[x] = src[x / 5];
    }
    return formats::WritePng(path, kW, kH, big.data(), Palette8(frame));
}

PngCaptureSink::PngCaptureSink(std::string everyRetraceDir, std::string atTimesDir)
    : retraceDir_(std::move(everyRetraceDir)), timesDir_(std::move(atTimesDir)) {}

std::string StemName(const char* prefix, pc::Time t) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%010.4f", prefix, pc::ToSeconds(t));
    return name;
}

bool WriteScreenPair(const std::string& stem, const pc::FrameSnapshot& frame) {
    const bool small = WriteScreenPng(stem + ".png", frame);
    return WriteScaledScreenPng(stem + "_1600x1200.png", frame) && small;
}

void PngCaptureSink::Frame(const pc::FrameSnapshot& frame) {
    bool ok;
    if (frame.retrace >= 0) {
        if (retraceDir_.empty() || frame.time < firstTime_) return;
        char name[64];
        std::snprintf(name, sizeof name, "/frame_%06lld.png",
                      static_cast<long long>(frame.retrace));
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

}  // namespace host
