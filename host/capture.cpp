#include "host/capture.h"

#include <array>
#include <cstdio>
#include <vector>

#include "formats/png.h"
#include "host/interrupt.h"
#include "host/output_file.h"

namespace host {

namespace {

std::array<uint8_t, 768> Palette8(const pc::FrameSnapshot& frame) {
    std::array<uint8_t, 768> p;
    for (size_t i = 0; i < 768; ++i) p[i] = pc::DacTo8Bit(frame.dac[i]);
    return p;
}

bool WritePicture(const std::string& path, int width, int height, const uint8_t* pixels,
                  const pc::FrameSnapshot& frame, std::string* error) {
    const std::vector<uint8_t> png = formats::EncodePng(width, height, pixels, Palette8(frame));
    std::string message;
    if (png.empty()) {
        message = "cannot write " + path + ": libpng refused the picture";
    } else if (WriteWholeFile(path, png.data(), png.size(), message)) {
        return true;
    }
    if (error) *error = message;
    return false;
}

}  // namespace

bool WriteScreenPng(const std::string& path, const pc::FrameSnapshot& frame, std::string* error) {
    return WritePicture(path, pc::kScreenWidth, pc::kScreenHeight, frame.pixels.data(), frame,
                        error);
}

bool WriteScaledScreenPng(const std::string& path, const pc::FrameSnapshot& frame,
                          std::string* error) {
    constexpr int kW = pc::kScreenWidth * 5, kH = pc::kScreenHeight * 6;
    std::vector<uint8_t> big(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y) {
        const uint8_t* src = frame.pixels.data() + (y / 6) * pc::kScreenWidth;
        uint8_t* dst = big.data() + size_t(y) * kW;
        for (int x = 0; x < kW; ++x) dst[x] = src[x / 5];
    }
    return WritePicture(path, kW, kH, big.data(), frame, error);
}

PngCaptureSink::PngCaptureSink(std::string everyRetraceDir, std::string atTimesDir)
    : retraceDir_(std::move(everyRetraceDir)), timesDir_(std::move(atTimesDir)) {}

std::string StemName(const char* prefix, pc::Time t) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%010.4f", prefix, pc::ToSeconds(t));
    return name;
}

bool WriteScreenPair(const std::string& stem, const pc::FrameSnapshot& frame, std::string* error) {
    return WriteScreenPng(stem + ".png", frame, error) &&
           WriteScaledScreenPng(stem + "_1600x1200.png", frame, error);
}

void PngCaptureSink::Frame(const pc::FrameSnapshot& frame) {
    if (Failed()) return;
    bool ok;
    if (frame.retrace >= 0) {
        if (retraceDir_.empty() || frame.time < firstTime_) return;
        char name[64];
        std::snprintf(name, sizeof name, "/frame_%06lld.png",
                      static_cast<long long>(frame.retrace));
        ok = WriteScreenPng(retraceDir_ + name, frame, &error_);
        if (ok) ++framesWritten_;
    } else {
        if (timesDir_.empty()) return;
        ok = WriteScreenPair(timesDir_ + "/" + StemName("capture", frame.time), frame, &error_);
    }
    if (ok) {
        ++written_;
    } else {
        RequestStop();
    }
}

}  // namespace host
