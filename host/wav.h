#pragma once
// WAV files: 16-bit stereo PCM at 44,100 Hz, streamed as the machine produces the sound into a
// temporary file beside the target, whose header is filled in at the end.
#include <cstdint>
#include <string>

#include "host/output_file.h"
#include "platform/machine.h"

namespace host {

class WavWriter : public pc::AudioSink {
  public:
    explicit WavWriter(const std::string& path);
    // False with the message in Error() when the file cannot be written.
    bool Ok() const { return file_.IsOpen(); }
    void Samples(int64_t firstSample, const int16_t* stereo, size_t frames) override;
    // The header filled in; the file is put in place by Commit.
    void Finish() override;
    // The finished file in place of the target; false with the message when any of it could
    // not be written or the run made no sound at all (nothing is left behind then). The sound
    // of a run cut short (an interrupt) is kept as a partial result: false with a message that
    // says where when that is not the target (a file was there).
    bool Commit();
    int64_t Frames() const { return frames_; }
    const std::string& Error() const { return error_.empty() ? file_.Error() : error_; }

  private:
    void WriteHeader();
    OutputFile file_;
    int64_t frames_ = 0;
    bool finished_ = false;
    std::string error_;
};

}  // namespace host
