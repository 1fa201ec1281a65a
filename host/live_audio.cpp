#include "host/live_audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

namespace {
constexpr int kDriftBand = 256;    // frames of fill error before the drift is corrected
constexpr int kMaxBacklog = 4096;  // frames beyond the target that are skipped at once
constexpr int64_t kQuietAfter_ns = 250'000'000;  // a device that stopped asking
constexpr int64_t kRate = 44100;
}  // namespace

LiveAudio::LiveAudio(int deviceFrames) : ring_(kCapacity) {
    SetDeviceFrames(deviceFrames);
}

void LiveAudio::SetDeviceFrames(int frames) {
    deviceFrames_ = std::clamp(frames, 64, 8192);
    // One device buffer, plus room for the timer thread's pace and the host's scheduling.
    target_ = deviceFrames_ + 512;
}

void LiveAudio::SetVolume(double dB, bool muted) {
    const double gain = muted ? 0.0 : std::pow(10.0, dB / 20.0) * 65536.0;
    gainQ16_.store(int32_t(std::lround(std::min(gain, 16.0 * 65536.0))), std::memory_order_relaxed);
}

pc::Time LiveAudio::NominalLatency() const {
    return pc::Time(target_ + deviceFrames_) * pc::kAudioSample;
}

void LiveAudio::Samples(int64_t firstSample, const int16_t* stereo, size_t frames) {
    if (machine_) lastHeard_ = machine_->RealTime();
    if (!lastHeard_) return;
    const uint64_t w = write_.load(std::memory_order_relaxed);
    if (expectedNext_ != firstSample) {
        // The first sound, or frames that could not be stored: ring frames map to new indices.
        base_.store(firstSample - int64_t(w), std::memory_order_relaxed);
        jumpAt_.store(w, std::memory_order_relaxed);
        heardFloor_.store(0, std::memory_order_relaxed);
    }
    const uint64_t room = kCapacity - (w - read_.load(std::memory_order_acquire));
    const size_t n = std::min<size_t>(frames, room);
    for (size_t i = 0; i < n; ++i) {
        uint32_t v;
        std::memcpy(&v, stereo + 2 * i, 4);
        ring_[(w + i) & (kCapacity - 1)] = v;
    }
    write_.store(w + n, std::memory_order_release);
    expectedNext_ = firstSample + int64_t(n);
}

void LiveAudio::Fill(int16_t* stereo, int frames, int64_t hostNs) {
    uint64_t r = read_.load(std::memory_order_relaxed);
    const uint64_t w = write_.load(std::memory_order_acquire);
    int64_t avail = int64_t(w - r);
    bool repeat = false;
    if (!playing_ && avail >= target_) {
        playing_ = true;
        averageFill_ = double(avail);
    }
    if (playing_) {
        if (avail > target_ + kMaxBacklog) {
            // A stall left a backlog: skip it rather than stay late.
            r += uint64_t(avail - target_);
            avail = target_;
            averageFill_ = double(avail);
            adjustments_.fetch_add(1, std::memory_order_relaxed);
        } else {
            averageFill_ += (double(avail) - averageFill_) * 0.05;
            if (averageFill_ > target_ + kDriftBand && avail > frames) {
                ++r;  // the device is slower than the host: drop one frame
                --avail;
                averageFill_ -= 1;
                adjustments_.fetch_add(1, std::memory_order_relaxed);
            } else if (averageFill_ < target_ - kDriftBand && avail > 0) {
                repeat = true;  // the device is faster: play one frame twice
                averageFill_ += 1;
                adjustments_.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }
    const uint64_t first = r;
    int out = 0;
    if (playing_) {
        if (repeat) {
            std::memcpy(stereo, &ring_[r & (kCapacity - 1)], 4);
            out = 1;
        }
        const int take = int(std::min<int64_t>(avail, frames - out));
        for (int i = 0; i < take; ++i) {
            std::memcpy(stereo + 2 * (out + i), &ring_[(r + uint64_t(i)) & (kCapacity - 1)], 4);
        }
        r += uint64_t(take);
        out += take;
        if (out < frames) {
            // Ran dry (the machine paused or stalled): wait for a full target again.
            playing_ = false;
            underruns_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    std::memset(stereo + 2 * out, 0, size_t(frames - out) * 4);
    read_.store(r, std::memory_order_release);
    if (const int32_t gain = gainQ16_.load(std::memory_order_relaxed); gain != 1 << 16) {
        for (int i = 0; i < 2 * out; ++i) {
            const int64_t scaled = (int64_t(stereo[i]) * gain + (1 << 15)) >> 16;
            stereo[i] = int16_t(std::clamp<int64_t>(scaled, INT16_MIN, INT16_MAX));
        }
    }

    const uint32_t s = seq_.load(std::memory_order_relaxed);
    seq_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    handedHostNs_.store(hostNs, std::memory_order_relaxed);
    handedIndex_.store(base_.load(std::memory_order_relaxed) + int64_t(first),
                       std::memory_order_relaxed);
    handedCount_.store(int64_t(r - first), std::memory_order_relaxed);
    handedRing_.store(first, std::memory_order_relaxed);
    seq_.store(s + 2, std::memory_order_release);
}

std::optional<pc::Time> LiveAudio::HeardTime(int64_t hostNs) const {
    int64_t at, index, count;
    uint64_t ring;
    for (;;) {
        const uint32_t s1 = seq_.load(std::memory_order_acquire);
        at = handedHostNs_.load(std::memory_order_relaxed);
        index = handedIndex_.load(std::memory_order_relaxed);
        count = handedCount_.load(std::memory_order_relaxed);
        ring = handedRing_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (!(s1 & 1) && seq_.load(std::memory_order_relaxed) == s1) break;
    }
    if (at < 0 || hostNs - at > kQuietAfter_ns) return std::nullopt;
    if (ring < jumpAt_.load(std::memory_order_relaxed)) return std::nullopt;
    // While the device takes this buffer it plays the one before: what is heard now lies one
    // buffer behind the frames just handed, and moves on with the host's clock, never beyond
    // the last frame handed.
    int64_t heard = index - deviceFrames_ + (hostNs - at) * kRate / 1'000'000'000;
    heard = std::min(heard, index + count);
    if (heard < 0) return std::nullopt;
    // A device that asks late has gone on playing the buffer it had, so the estimate from the
    // new buffer starts behind the old one's: what was heard stays heard.
    int64_t floor = heardFloor_.load(std::memory_order_relaxed);
    while (heard > floor && !heardFloor_.compare_exchange_weak(floor, heard)) {
    }
    return pc::Time(std::max(heard, floor)) * pc::kAudioSample;
}

}  // namespace host
