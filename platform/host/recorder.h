#pragma once
// Recording the show to a video file through the ffmpeg program. The machine runs in virtual
// time; every retrace is one video frame at the VGA's exact rate (125,875 / 1,796 frames per
// second), 320 x 200 shown at 4:3, in a lossless codec: FFV1 in .mkv, H.264 in its lossless
// form (libx264rgb, qp 0) in .mp4. The frames go to ffmpeg's standard input from a writer
// thread; the sound goes to a temporary file, sample-exact with the frames, and is muxed in at
// the end with the video copied as it is. Nothing is read back from ffmpeg while it encodes,
// so the pipe cannot deadlock.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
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

// ffmpeg's arguments (without the program's name) for the two steps.
std::vector<std::string> EncodeArguments(Container container, const std::string& videoPath);
std::vector<std::string> MuxArguments(Container container, const std::string& videoPath,
                                      const std::string& audioPath, const std::string& outPath);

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
        std::string ffmpeg;   // the program to run
        pc::Time from = 0;    // retraces before this machine time are not recorded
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

    // After the run: the last frame encoded, the sound cut or padded to the frames' length
    // and muxed in, the temporary files removed.
    bool Complete(std::string& error);

    int64_t FrameCount() const { return frames_; }
    int64_t SampleCount() const { return wantedSamples_; }
    pc::Time Length() const { return pc::Time(frames_) * pc::kVgaFrame; }

private:
    void Queue(const pc::FrameSnapshot& frame);  // as bgr0, to the writer thread
    void WriterLoop();
    bool Wait(pid_t pid, const char* step, std::string& error);
    void Abandon();

    Options options_;
    Container container_ = Container::kMatroska;
    std::string videoTemp_, audioTemp_;
    pid_t encoder_ = -1;
    int pipe_ = -1;
    FILE* audio_ = nullptr;

    // The frames, from the machine's thread to the writer thread.
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::vector<uint32_t>> queue_, pool_;
    int buffers_ = 0;
    bool closing_ = false;
    bool writeFailed_ = false;

    bool started_ = false;
    int64_t firstRetrace_ = 0, lastRetrace_ = -1;
    int64_t firstSample_ = 0;
    int64_t frames_ = 0;
    int64_t samplesWritten_ = 0, wantedSamples_ = 0;
    pc::FrameSnapshot last_;  // the last frame recorded
    std::chrono::steady_clock::time_point wallStart_, lastProgress_;
};

}  // namespace host
