#pragma once
// Headless capture: PNG files of the screen at every retrace and at chosen machine times.
#include <string>

#include "platform/machine.h"

namespace pc {

class PngCaptureSink : public FrameSink {
public:
    // everyRetraceDir: one PNG per retrace, named frame_NNNNNN.png by retrace number (empty:
    // none). atTimesDir: the captures at chosen times, named capture_<seconds>.png.
    PngCaptureSink(std::string everyRetraceDir, std::string atTimesDir);
    void Frame(const FrameSnapshot& frame) override;
    int Written() const { return written_; }
    bool Failed() const { return failed_; }

    static std::string CaptureName(Time t);

private:
    std::string retraceDir_, timesDir_;
    int written_ = 0;
    bool failed_ = false;
};

}  // namespace pc
