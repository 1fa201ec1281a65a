#include "host/output_stage.h"

#include <algorithm>

namespace host {

namespace {

// r = exp(-2 pi 3.386 / 44100) in 2^30ths, rounded.
constexpr int64_t kCouplingQ30 = 1073223951;
constexpr int kFractionBits = 16;

}  // namespace

// |coupled| <= 2^32 (see Next) and a gain below 2^16 keep the product within 64 bits.
static_assert(kOutputGainQ8 > 0 && kOutputGainQ8 < (1 << 16));

int64_t LineOutCoupling::Next(int16_t x) {
    // y is x less a weighted mean of the inputs before it, so |y| <= 2^16 steps and y r fits
    // 64 bits.
    y_ = (int64_t(x) - last_) * (int64_t(1) << kFractionBits) +
         ((y_ * kCouplingQ30 + (int64_t(1) << 29)) >> 30);
    last_ = x;
    return y_;
}

int16_t OutputStageSample(int64_t coupled) {
    constexpr int kShift = kFractionBits + 8;
    const int64_t scaled = (coupled * kOutputGainQ8 + (int64_t(1) << (kShift - 1))) >> kShift;
    return int16_t(std::clamp<int64_t>(scaled, INT16_MIN, INT16_MAX));
}

void OutputStage::Samples(int64_t firstSample, const int16_t* stereo, size_t frames) {
    // Sound from an earlier frame is a new run of the machine (the page's seek starts one):
    // it starts with the capacitors discharged, as the first run did.
    if (firstSample < next_) {
        for (LineOutCoupling& c : coupling_) c = LineOutCoupling();
    }
    amplified_.resize(2 * frames);
    for (size_t i = 0; i < 2 * frames; ++i) {
        amplified_[i] = OutputStageSample(coupling_[i % 2].Next(stereo[i]));
    }
    next_ = firstSample + int64_t(frames);
    const int64_t skip = std::max<int64_t>(0, heardFrom_ - firstSample);
    if (skip >= int64_t(frames)) return;
    for (pc::AudioSink* sink : sinks_) {
        sink->Samples(firstSample + skip, amplified_.data() + 2 * skip, frames - size_t(skip));
    }
}

void OutputStage::Finish() {
    // After the last sound the card's level holds while the coupling settles (no sound at all:
    // nothing to settle).
    if (next_ > 0) {
        const int16_t held[2] = {coupling_[0].Last(), coupling_[1].Last()};
        std::vector<int16_t> tail(2 * kSettleFrames);
        for (size_t i = 0; i < tail.size(); ++i) tail[i] = held[i % 2];
        Samples(next_, tail.data(), kSettleFrames);
    }
    for (pc::AudioSink* sink : sinks_) sink->Finish();
}

}  // namespace host
