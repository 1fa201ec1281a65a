#pragma once
// Recording the show to a video file through the ffmpeg program. The machine runs in virtual
// time; every retrace is one video frame at the VGA's exact rate (125,875 / 1,796 frames per
// second), with the sound (44,100 Hz stereo) sample-exact with the frames.
//
// Two forms (VideoForm):
// - to share (the default): H.264 High in 4:2:0 at 1440 x 1080 (any 4:3 size), the picture
//   scaled the way the window scales it (host/video_scaler.h), AAC at 256 kb/s; in .mp4 with
//   its index at the front, so browsers and phones play it; in .mkv the same streams;
// - lossless (--lossless): 320 x 200 shown at 4:3, FFV1 and FLAC in .mkv, H.264 in its lossless
//   form (libx264rgb, qp 0) and ALAC in .mp4.
//
// One ffmpeg, in a process group of its own, encodes both streams as they come: the frames on
// its standard input, the sound on a second pipe, each fed by a writer thread of its own. The
// machine never waits for the sound's pipe (the sound waits in memory), only for the frames'
// queue: whichever stream ffmpeg takes next, its writer can go on, so the two pipes cannot
// deadlock; and it never waits for ever: an interrupt, a failed write, an ffmpeg whose progress
// reports stop or that takes nothing for kStallSeconds ends the wait, and the recording ends at
// the last whole frame.
//
// ffmpeg writes a form that is readable up to its last whole frame however it stops (Matroska;
// for .mp4 fragmented MP4) into a temporary file beside the target (host/output_file.h); when
// it is done, a second ffmpeg copies the streams into the finished file (for .mp4 with its
// index in front), leaving out a last frame cut short. That file replaces the target only when
// the whole run was recorded; a partial recording takes the target's name only where no file
// was (else NAME.partial.EXT), so a failed run never removes or replaces a file.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/child_process.h"
#include "host/output_file.h"
#include "host/video_scaler.h"
#include "platform/machine.h"

namespace host {

enum class Container { kMatroska, kMp4 };
// By the file's extension (.mkv or .mp4); false for any other.
bool ContainerFor(const std::string& path, Container& container);

// The full path of a program on PATH, or "" when it is not there.
std::string FindOnPath(const std::string& program);

struct VideoForm {
    Container container = Container::kMp4;
    bool lossless = false;
    int width = 1440, height = 1080;  // the form to share: 4:3, even
};

// The encoder's arguments (without the program's name): frames on standard input as the
// recorder sends them, sound on file descriptor 3, into `outPath` in the form written while
// recording (Matroska, or fragmented MP4).
std::vector<std::string> EncodeArguments(const VideoForm& form, const std::string& outPath);
// The finishing copy's arguments: the streams of `inPath` into the finished file `outPath`,
// a packet cut short left out, its progress on standard output; with no `outPath` the same
// reading only counts the frames.
std::vector<std::string> FinishArguments(const VideoForm& form, const std::string& inPath,
                                         const std::string& outPath);

// A fragmented MP4 cut short (ffmpeg stopped while writing a fragment) trimmed in place to its
// last whole fragment, which needs no space on a full disk; the bytes kept, or -1 when the file
// cannot be read or trimmed.
int64_t TrimToWholeFragments(const std::string& path);

class VideoRecorder : public pc::FrameSink, public pc::AudioSink {
  public:
    static constexpr int kStallSeconds = 15;  // ffmpeg taking nothing that long has hung
    // ffmpeg reports its progress twice a second while its loop runs; silent that long while
    // frames wait, it has stopped taking them (it was sent a signal) and waits for the end of
    // its inputs.
    static constexpr double kSilenceSeconds = 2.0;
    // What ffmpeg writes to its error stream is an error: half a second after one with frames
    // waiting, it has stopped.
    static constexpr double kComplaintSeconds = 0.5;
    static constexpr double kInterruptGraceSeconds = 1.0;  // to finish after an interrupt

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
        VideoForm form;  // its container follows the path's extension
        int stallSeconds = kStallSeconds;
    };

    explicit VideoRecorder(Options options);
    ~VideoRecorder() override;
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // Checks the target and starts ffmpeg; false with the reason when either fails.
    bool Start(std::string& error);

    void Frame(const pc::FrameSnapshot& frame) override;
    void Samples(int64_t firstSample, const int16_t* stereo, size_t frames) override;
    void Finish() override {}

    // After the run: the sound cut or padded to the frames' length, both streams closed and
    // the file finished. True when the whole run is in the target; otherwise false with a
    // message that says what happened and what was kept (the kept frames, Length and
    // KeptPath then describe what is in the file).
    bool Complete(std::string& message);

    int64_t FrameCount() const { return frames_; }
    int64_t SampleCount() const { return wantedSamples_; }
    pc::Time Length() const { return pc::Time(frames_) * pc::kVgaFrame; }
    const std::string& KeptPath() const { return kept_; }

  private:
    struct Picture {
        std::array<uint8_t, pc::kScreenBytes> pixels;
        std::array<uint8_t, 768> dac;
    };
    bool Queue(const pc::FrameSnapshot& frame);  // false when no more frames are taken
    void FrameWriter();
    void SoundWriter();
    void WriterFailed(const char* what);
    void CloseStreams();
    // Waits for the writers and the encoder; stops the encoder when it hangs or, after an
    // interrupt, takes longer than the grace.
    void AwaitEncoder();
    // The finishing copy into a new temporary (or, with no file, only counted); its frame
    // count, or -1 with the reason.
    int64_t FinishCopy(Destination* finished, std::string& reason);
    std::string EncoderFailure() const;

    Options options_;
    Destination destination_;
    std::string encoderFile_;  // what ffmpeg writes
    int partialEntry_ = -1;    // the encoder's file, for a second interrupt
    ChildProcess encoder_;
    bool encoderStopped_ = false;  // we killed it (hung, or late after an interrupt)
    bool hung_ = false;            // it took nothing for kStallSeconds
    bool silent_ = false;          // it stopped reporting progress with frames waiting
    int framePipe_ = -1, soundPipe_ = -1;
    std::unique_ptr<SharpYuvScaler> scaler_;

    std::mutex mutex_;
    std::condition_variable cv_;
    bool closing_ = false;
    // The frames, from the machine's thread to their writer.
    std::thread frameWriter_;
    std::deque<std::unique_ptr<Picture>> queue_, pool_;
    int buffers_ = 0;
    std::atomic<int64_t> framesWritten_{0};
    // The sound: frames written up to `soundLimit_` (the end of the frames so far), the rest
    // waiting.
    std::thread soundWriter_;
    std::vector<int16_t> sound_;  // stereo frames from index soundBase_ on
    int64_t soundBase_ = 0;
    int64_t soundLimit_ = 0;
    int writersRunning_ = 0;
    std::string writeFailure_;  // the first failed write

    bool started_ = false;
    bool stopped_ = false;  // no more frames taken: an interrupt, a failure
    int64_t firstSample_ = 0;
    int64_t firstRetrace_ = 0;
    int64_t frames_ = 0;
    int64_t samplesTaken_ = 0, wantedSamples_ = 0;
    std::unique_ptr<pc::FrameSnapshot> last_;  // the last frame recorded
    std::string kept_;
    std::chrono::steady_clock::time_point wallStart_, lastProgress_;
};

}  // namespace host
