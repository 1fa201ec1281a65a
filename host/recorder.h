#pragma once
// Recording the show to a video file through the ffmpeg program. The machine runs in virtual
// time; every retrace is one video frame at the VGA's exact rate (125,875 / 1,796 frames per
// second), 320 x 200 shown at 4:3, in a lossless codec: FFV1 in .mkv, H.264 in its lossless
// form (libx264rgb, qp 0) in .mp4; the sound is 44,100 Hz stereo, lossless too (FLAC, ALAC),
// sample-exact with the frames.
//
// One ffmpeg encodes both as they come: the frames on its standard input, the sound on a
// second pipe, each fed by a writer thread of its own. Nothing is read back from ffmpeg, and
// the machine never waits for the sound's pipe (the sound waits in memory), only for the
// frames' queue: whichever stream ffmpeg takes next, its writer can go on, so the two pipes
// cannot deadlock.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"

namespace host {

enum class Container { kMatroska, kMp4 };
// By the file's extension (.mkv or .mp4); false for any other.
bool ContainerFor(const std::string& path, Container& container);

// The full path of a program on PATH, or "" when it is not there.
std::string FindOnPath(const std::string& program);

// ffmpeg's arguments (without the program's name): frames on standard input, sound on file
// descriptor 3.
std::vector<std::string> EncodeArguments(Container container, const std::string& outPath);

class VideoRecorder : public pc::FrameSink, public pc::AudioSink {
  public:
    struct Progress {
        int64_t frames;
        pc::Time recorded;   // machine time covered so far
        pc::Time at;         // the machine time of the last frame
        double wallSeconds;  // since the first frame
    };
    struct Options {
        std::string path;
        std::string ffmpeg;  // the program to run
        pc::Time from = 0;   // retraces before this machine time are not recorded
        std::function<void(const Progress&)> progress;  // about ten times a second
    };

    explicit VideoRecorder(Options options);
    ~VideoRecorder() override;
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // Starts ffmpeg; false with the reason when it cannot be started.
    bool Start(std::string& error);

    void Frame(const pc::FrameSnapshot& frame) override;
    void Samples(int64_t firstSample, const int16_t* stereo, size_t frames) override;
    void Finish() override {}

    // After the run: the sound cut or padded to the frames' length, both streams closed and
    // the file finished.
    bool Complete(std::string& error);

    int64_t FrameCount() const { return frames_; }
    int64_t SampleCount() const { return wantedSamples_; }
    pc::Time Length() const { return pc::Time(frames_) * pc::kVgaFrame; }

  private:
    void Queue(const pc::FrameSnapshot& frame);  // as bgr0, to the frames' writer
    void FrameWriter();
    void SoundWriter();
    void Stop();
    bool Wait(std::string& error);

    Options options_;
    Container container_ = Container::kMatroska;
    pid_t encoder_ = -1;
    int framePipe_ = -1, soundPipe_ = -1;

    std::mutex mutex_;
    std::condition_variable cv_;
    bool closing_ = false;
    // The frames, from the machine's thread to their writer.
    std::thread frameWriter_;
    std::deque<std::vector<uint32_t>> queue_, pool_;
    int buffers_ = 0;
    bool frameWriteFailed_ = false;
    // The sound: frames written up to `soundLimit_` (the end of the frames so far), the rest
    // waiting.
    std::thread soundWriter_;
    std::vector<int16_t> sound_;  // stereo frames from index soundBase_ on
    int64_t soundBase_ = 0;
    int64_t soundLimit_ = 0;
    bool soundWriteFailed_ = false;

    bool started_ = false;
    int64_t firstSample_ = 0;
    int64_t lastRetrace_ = -1;
    int64_t frames_ = 0;
    int64_t samplesTaken_ = 0, wantedSamples_ = 0;
    pc::FrameSnapshot last_;  // the last frame recorded
    std::chrono::steady_clock::time_point wallStart_, lastProgress_;
};

}  // namespace host
