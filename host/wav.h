#pragma once
// WAV files: 16-bit stereo PCM at 44,100 Hz, streamed as the machine produces the sound.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/machine.h"

namespace host {

class WavWriter : public pc::AudioSink {
  public:
    explicit WavWriter(const std::string& path);
    ~WavWriter() override;
    bool Ok() const { return file_ != nullptr; }
    void Samples(int64_t firstSample, const int16_t* stereo, size_t frames) override;
    void Finish() override;
    int64_t Frames() const { return frames_; }

  private:
    void WriteHeader();
    FILE* file_;
    int64_t frames_ = 0;
};

}  // namespace host
