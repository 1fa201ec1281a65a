#include "platform/audio_out.h"

#include <algorithm>

namespace pc {

void AudioOut::Push(const int16_t* stereo, size_t frames) {
    for (AudioSink* sink : sinks_) sink->Samples(done_, stereo, frames);
    done_ += int64_t(frames);
}

void AudioOut::PushSilenceUntil(int64_t sample) {
    static const std::vector<int16_t> silence(2 * 4096, 0);
    while (done_ < sample) Push(silence.data(), size_t(std::min<int64_t>(sample - done_, 4096)));
}

void AudioOut::Finish() {
    for (AudioSink* sink : sinks_) sink->Finish();
}

}  // namespace pc
