#include "host/capture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "formats/png.h"
#include "host/interrupt.h"
#include "host/output_file.h"

namespace host {

namespace {

constexpr unsigned kWriters = 4;  // encoders at work beside the machine
constexpr size_t kQueued = 64;    // pictures waiting before the machine waits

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

PngCaptureSink::~PngCaptureSink() {
    Finish();
}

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
    if (failed_) return;
    auto job = std::make_unique<Job>();
    if (frame.retrace >= 0) {
        if (retraceDir_.empty() || frame.time < firstTime_) return;
        char name[64];
        std::snprintf(name, sizeof name, "/frame_%06lld.png",
                      static_cast<long long>(frame.retrace));
        job->path = retraceDir_ + name;
        job->pair = false;
    } else {
        if (timesDir_.empty()) return;
        job->path = timesDir_ + "/" + StemName("capture", frame.time);
        job->pair = true;
    }
    job->frame = frame;
    std::unique_lock lock(mutex_);
    if (writers_.empty()) {
        const unsigned cores = std::thread::hardware_concurrency();
        const unsigned count = std::clamp(cores > 1 ? cores - 1 : 1, 1u, kWriters);
        for (unsigned i = 0; i < count; ++i) writers_.emplace_back([this] { Writer(); });
    }
    cv_.wait(lock, [&] { return jobs_.size() < kQueued; });
    jobs_.push_back(std::move(job));
    cv_.notify_all();
}

void PngCaptureSink::Writer() {
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        cv_.notify_all();
        if (failed_) continue;
        std::string error;
        const bool ok = job->pair ? WriteScreenPair(job->path, job->frame, &error)
                                  : WriteScreenPng(job->path, job->frame, &error);
        std::lock_guard lock(mutex_);
        if (ok) {
            ++written_;
            if (!job->pair) ++framesWritten_;
        } else if (!failed_.exchange(true)) {
            error_ = error;
            RequestStop();
        }
    }
}

void PngCaptureSink::Finish() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : writers_) t.join();
    writers_.clear();
}

}  // namespace host
