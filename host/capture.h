#pragma once
// Headless capture: PNG files of the screen at every retrace and at chosen machine times.
// A capture at a chosen time, like the window's screenshot, comes in two forms: the 320 x 200
// picture and the 1600 x 1200 one that shows it at 4:3 (each pixel 5 wide and 6 high). Each file
// is written whole or not at all (host/output_file.h); the first that cannot be written ends
// the run, as the rest would be missing too.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"

namespace host {

class PngCaptureSink : public pc::FrameSink {
  public:
    // everyRetraceDir: one PNG per retrace, named frame_NNNNNN.png by retrace number (empty:
    // none). atTimesDir: the captures at chosen times, named capture_<seconds>.png and
    // capture_<seconds>_1600x1200.png.
    PngCaptureSink(std::string everyRetraceDir, std::string atTimesDir);
    ~PngCaptureSink() override;
    PngCaptureSink(const PngCaptureSink&) = delete;
    PngCaptureSink& operator=(const PngCaptureSink&) = delete;

    // The pictures are encoded and written by a few threads of their own (the encoding costs
    // far more than the machine's frame), the machine waiting only when many are behind.
    void Frame(const pc::FrameSnapshot& frame) override;
    // Every picture written, or failed.
    void Finish() override;

    // After Finish:
    int Written() const { return written_; }
    int FramesWritten() const { return framesWritten_; }
    bool Failed() const { return failed_; }
    // The first failure: "cannot write PATH: reason".
    const std::string& Error() const { return error_; }

    // Retraces before this machine time are not written (a run that starts later).
    void SetFirstTime(pc::Time t) { firstTime_ = t; }

  private:
    struct Job {
        std::string path;  // the file, or the stem of a pair
        bool pair;
        pc::FrameSnapshot frame;
    };
    void Writer();

    std::string retraceDir_, timesDir_;
    pc::Time firstTime_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::unique_ptr<Job>> jobs_;
    std::vector<std::thread> writers_;
    bool closing_ = false;
    std::atomic<bool> failed_{false};
    int written_ = 0, framesWritten_ = 0;
    std::string error_;
};

// The screen as the capture shows it: 320 x 200, and the 4:3 picture of 1600 x 1200 (each pixel
// 5 wide and 6 high). False with the message in `error` (when given) if it was not written.
bool WriteScreenPng(const std::string& path, const pc::FrameSnapshot& frame,
                    std::string* error = nullptr);
bool WriteScaledScreenPng(const std::string& path, const pc::FrameSnapshot& frame,
                          std::string* error = nullptr);

// The two forms of a picture: <stem>.png (320 x 200) and <stem>_1600x1200.png; false when
// either cannot be written.
bool WriteScreenPair(const std::string& stem, const pc::FrameSnapshot& frame,
                     std::string* error = nullptr);
std::string StemName(const char* prefix, pc::Time t);  // prefix_<seconds, 4 decimals>

}  // namespace host
