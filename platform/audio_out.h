#pragma once
// The machine's sound: 16-bit stereo at 44,100 Hz from the sound devices (the sources) to the
// host's receivers (the sinks), silence where there is no source.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/time.h"

namespace pc {

// Receives the sound. Called on the machine's timer thread in real time, so implementations
// that hand data to another thread do their own locking.
class AudioSink {
  public:
    virtual ~AudioSink() = default;
    // Interleaved 16-bit stereo at 44,100 Hz; `firstSample` is the index of the first frame.
    virtual void Samples(int64_t firstSample, const int16_t* stereo, size_t frames) = 0;
    virtual void Finish() {}
};

// A sound device renders its output up to a machine time, sample by sample, into the sinks.
class AudioSource {
  public:
    virtual ~AudioSource() = default;
    virtual void RenderUntil(Time t) = 0;
};

// The sample stream of the machine: sources push, sinks receive.
class AudioOut {
  public:
    void AddSink(AudioSink* sink) { sinks_.push_back(sink); }
    bool HasSinks() const { return !sinks_.empty(); }
    int64_t SamplesDone() const { return done_; }
    // Pushes the next `frames` stereo frames.
    void Push(const int16_t* stereo, size_t frames);
    void PushSilenceUntil(int64_t sample);
    void Finish();

  private:
    std::vector<AudioSink*> sinks_;
    int64_t done_ = 0;
};

}  // namespace pc
