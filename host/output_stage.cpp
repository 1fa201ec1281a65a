#include "host/output_stage.h"

#include <algorithm>

namespace host {

// |sample| <= 2^15 and a gain below 2^16 keep the product within 32 bits.
static_assert(kOutputGainQ8 > 0 && kOutputGainQ8 < (1 << 16));

int16_t OutputStageSample(int16_t sample) {
    const int32_t scaled = (int32_t(sample) * kOutputGainQ8 + 128) >> 8;  // floor: halves up
    return int16_t(std::clamp<int32_t>(scaled, INT16_MIN, INT16_MAX));
}

void OutputStage::Samples(int64_t firstSample, const int16_t* stereo, size_t frames) {
    amplified_.resize(2 * frames);
    std::transform(stereo, stereo + 2 * frames, amplified_.begin(), OutputStageSample);
    for (pc::AudioSink* sink : sinks_) sink->Samples(firstSample, amplified_.data(), frames);
}

void OutputStage::Finish() {
    for (pc::AudioSink* sink : sinks_) sink->Finish();
}

}  // namespace host
