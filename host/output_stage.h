#pragma once
// The host's output stage: the line amplifier between the emulated card and every place its
// sound goes (the window's audio device, the WAV file, the video). The card keeps 12 dB of
// headroom, so that four loud voices on one side never clip; the stage gives the show its level
// back with a fixed gain and saturates at the 16-bit limits, which the show's music never reaches.
//
// The line out is AC-coupled, as the output capacitors of such cards make it: a first-order
// high-pass with its corner at 3.39 Hz (4.7 uF into a 10 kOhm line input, a time constant of
// 47 ms). It takes the card's offset away (stopped voices hold the byte under their position at
// their volume), so the output settles to zero after the voices stop; from 40 Hz up it changes
// the level by less than 0.04 dB. When the machine finishes, the stage plays on for kSettleFrames
// with the card's last level held, so a WAV ends on silence: 0.6 s, thirteen time constants,
// bring a full-scale offset below half a step. Every sink of the host hears the machine through
// the one stage, so they all get the same samples.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/machine.h"

namespace host {

// The gain in 256ths: 512 is twice the card's level, +6.02 dB.
inline constexpr int32_t kOutputGainQ8 = 512;

// The coupling's corner and the settle tail after the machine finishes, in frames at 44,100 Hz.
inline constexpr double kLineOutCornerHz = 3.386;
inline constexpr size_t kSettleFrames = 26460;

// One channel's coupling capacitor: y[n] = x[n] - x[n-1] + r y[n-1] with r = exp(-2 pi fc / fs),
// in fixed point (the output in 65536ths of a step, r in 2^30ths), so every host computes the
// same samples.
class LineOutCoupling {
  public:
    // The output for the next input, in 65536ths of the card's steps.
    int64_t Next(int16_t x);
    int16_t Last() const { return last_; }

  private:
    int16_t last_ = 0;
    int64_t y_ = 0;
};

// A coupled sample (65536ths of the card's steps) times the gain, to the nearest (halves up),
// saturated at the 16-bit limits.
int16_t OutputStageSample(int64_t coupled);

// The machine's sound through the stage to the sinks added to it, in the order they were added.
class OutputStage : public pc::AudioSink {
  public:
    void Add(pc::AudioSink* sink) { sinks_.push_back(sink); }
    bool Empty() const { return sinks_.empty(); }

    // From the next run of the machine on, its frames before `sample` go through the coupling
    // but reach no sink: a run that goes on from a moment (a seek of the window) sounds there
    // as a straight run does.
    void HearFrom(int64_t sample) { heardFrom_ = sample; }

    void Samples(int64_t firstSample, const int16_t* stereo, size_t frames) override;
    // A run that starts again from an earlier frame starts with the coupling discharged.
    // Finish plays the settle tail, then finishes every sink.
    void Finish() override;

  private:
    std::vector<pc::AudioSink*> sinks_;
    LineOutCoupling coupling_[2];
    int64_t next_ = 0;       // the frame after the last one taken
    int64_t heardFrom_ = 0;  // the first frame passed on
    std::vector<int16_t> amplified_;
};

}  // namespace host
