#pragma once
// The host's output stage: the line amplifier between the emulated card and every place its
// sound goes (the window's audio device, the WAV file, the video). The card keeps 12 dB of
// headroom, so that four loud voices on one side never clip; the stage gives the show its level
// back with a fixed gain and saturates at the 16-bit limits, which the show's music never reaches.
// Every sink of the host hears the machine through the one stage, so they all get the same
// samples.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/machine.h"

namespace host {

// The gain in 256ths: 512 is twice the card's level, +6.02 dB.
inline constexpr int32_t kOutputGainQ8 = 512;

// One sample through the stage: times the gain, to the nearest (halves up), saturated.
int16_t OutputStageSample(int16_t sample);

// The machine's sound through the stage to the sinks added to it, in the order they were added.
class OutputStage : public pc::AudioSink {
  public:
    void Add(pc::AudioSink* sink) { sinks_.push_back(sink); }
    bool Empty() const { return sinks_.empty(); }

    void Samples(int64_t firstSample, const int16_t* stereo, size_t frames) override;
    void Finish() override;

  private:
    std::vector<pc::AudioSink*> sinks_;
    std::vector<int16_t> amplified_;
};

}  // namespace host
