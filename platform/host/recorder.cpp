#include "platform/host/recorder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/interrupt.h"
#include "platform/png.h"

extern char** environ;

namespace host {

namespace {

constexpr int kMaxBuffers = 24;  // frames queued for ffmpeg before the machine waits
constexpr size_t kFramePixels = size_t(pc::kScreenWidth) * pc::kScreenHeight;

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args, int stdinFd) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    // ffmpeg's own messages go to the terminal's error stream; it writes nothing else there.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace

bool ContainerFor(const std::string& path, Container& container) {
    const std::string p = Lower(path);
    if (EndsWith(p, ".mkv")) {
        container = Container::kMatroska;
    } else if (EndsWith(p, ".mp4")) {
        container = Container::kMp4;
    } else {
        return false;
    }
    return true;
}

std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + program;
        struct stat st{};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::vector<std::string> EncodeArguments(Container container, const std::string& videoPath) {
    const std::string rate =
        std::to_string(pc::kVgaFrameRateNum) + "/" + std::to_string(pc::kVgaFrameRateDen);
    std::vector<std::string> args = {
        "-hide_banner", "-loglevel", "error", "-nostats",
        "-f", "rawvideo", "-pix_fmt", "bgr0", "-video_size", "320x200", "-framerate", rate,
        "-i", "pipe:0"};
    if (container == Container::kMatroska) {
        // The fastest FFV1: Golomb-Rice coding, small contexts, slices for threads.
        args.insert(args.end(), {"-c:v", "ffv1", "-level", "3", "-coder", "0", "-context", "0",
                                 "-g", "1", "-slices", "12", "-slicecrc", "0"});
    } else {
        args.insert(args.end(), {"-c:v", "libx264rgb", "-qp", "0", "-preset", "ultrafast",
                                 "-video_track_timescale", std::to_string(pc::kVgaFrameRateNum)});
    }
    // 320 x 200 shown at 4:3: pixels 5 wide for 6 high.
    args.insert(args.end(), {"-aspect", "4:3", "-y", videoPath});
    return args;
}

std::vector<std::string> MuxArguments(Container container, const std::string& videoPath,
                                      const std::string& audioPath, const std::string& outPath) {
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-nostats",
                                     "-i", videoPath,
                                     "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", audioPath,
                                     "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy"};
    if (container == Container::kMatroska) {
        args.insert(args.end(), {"-c:a", "flac"});
    } else {
        args.insert(args.end(), {"-c:a", "alac", "-video_track_timescale",
                                 std::to_string(pc::kVgaFrameRateNum), "-movflags", "+faststart"});
    }
    args.insert(args.end(), {"-y", outPath});
    return args;
}

VideoRecorder::VideoRecorder(Options options) : options_(std::move(options)) {
    ContainerFor(options_.path, container_);
    const std::string ext = container_ == Container::kMatroska ? ".mkv" : ".mp4";
    videoTemp_ = options_.path + ".video-part" + ext;
    audioTemp_ = options_.path + ".sound-part.raw";
}

VideoRecorder::~VideoRecorder() { Abandon(); }

bool VideoRecorder::Start(std::string& error) {
    audio_ = std::fopen(audioTemp_.c_str(), "wb");
    if (!audio_) {
        error = "cannot write " + audioTemp_ + ": " + std::strerror(errno);
        return false;
    }
    RegisterTemporaryFile(audioTemp_);
    RegisterTemporaryFile(videoTemp_);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    // A larger pipe lets ffmpeg take several frames while the machine renders the next.
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    ::signal(SIGPIPE, SIG_IGN);  // a failed ffmpeg shows as a failed write
    encoder_ = Spawn(options_.ffmpeg, EncodeArguments(container_, videoTemp_), fds[0]);
    ::close(fds[0]);
    if (encoder_ < 0) {
        ::close(fds[1]);
        error = "cannot start " + options_.ffmpeg;
        return false;
    }
    pipe_ = fds[1];
    writer_ = std::thread([this] { WriterLoop(); });
    return true;
}

void VideoRecorder::Frame(const pc::FrameSnapshot& frame) {
    if (frame.retrace < 0 || frame.time < options_.from || pipe_ < 0) return;
    if (!started_) {
        started_ = true;
        firstRetrace_ = frame.retrace;
        firstSample_ = pc::SampleAtOrAfter(frame.time);
        wallStart_ = lastProgress_ = std::chrono::steady_clock::now();
    } else {
        // Retraces not scanned out (a stretch in text mode) repeat the last picture, so the
        // sound stays in step.
        for (int64_t r = lastRetrace_ + 1; r < frame.retrace; ++r) Queue(last_);
    }
    Queue(frame);
    last_ = frame;
    lastRetrace_ = frame.retrace;

    const auto now = std::chrono::steady_clock::now();
    if (options_.progress && now - lastProgress_ >= std::chrono::milliseconds(100)) {
        lastProgress_ = now;
        options_.progress({frames_, Length(), frame.time,
                           std::chrono::duration<double>(now - wallStart_).count()});
    }
}

void VideoRecorder::Queue(const pc::FrameSnapshot& frame) {
    std::vector<uint32_t> buffer;
    {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !pool_.empty() || buffers_ < kMaxBuffers; });
        if (!pool_.empty()) {
            buffer = std::move(pool_.front());
            pool_.pop_front();
        } else {
            ++buffers_;
            buffer.resize(kFramePixels);
        }
    }
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        const uint8_t* c = &frame.dac[size_t(3 * i)];
        colours[i] = uint32_t(pc::DacTo8Bit(c[0])) << 16 | uint32_t(pc::DacTo8Bit(c[1])) << 8 |
                     pc::DacTo8Bit(c[2]);
    }
    // bgr0 in memory is 0x00RRGGBB on a little-endian host.
    for (size_t i = 0; i < kFramePixels; ++i) buffer[i] = colours[frame.pixels[i]];
    ++frames_;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(buffer));
    }
    cv_.notify_all();
}

void VideoRecorder::WriterLoop() {
    for (;;) {
        std::vector<uint32_t> buffer;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return;
            buffer = std::move(queue_.front());
            queue_.pop_front();
        }
        const char* p = reinterpret_cast<const char*>(buffer.data());
        size_t left = buffer.size() * 4;
        while (left > 0 && !writeFailed_) {
            const ssize_t n = ::write(pipe_, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                writeFailed_ = true;  // ffmpeg has gone: keep taking frames, write no more
                break;
            }
            p += n;
            left -= size_t(n);
        }
        {
            std::lock_guard lock(mutex_);
            pool_.push_back(std::move(buffer));
        }
        cv_.notify_all();
    }
}

void VideoRecorder::Samples(int64_t firstSample, const int16_t* stereo, size_t frames) {
    if (!started_ || !audio_) return;
    int64_t skip = std::max<int64_t>(0, firstSample_ + samplesWritten_ - firstSample);
    if (skip >= int64_t(frames)) return;
    const size_t n = frames - size_t(skip);
    // Raw 16-bit little-endian stereo, as the host holds it.
    std::fwrite(stereo + 2 * skip, 4, n, audio_);
    samplesWritten_ += int64_t(n);
}

bool VideoRecorder::Wait(pid_t pid, const char* step, std::string& error) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = std::string("lost ffmpeg while ") + step;
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    error = std::string("ffmpeg failed while ") + step + " (its message is above)";
    return false;
}

bool VideoRecorder::Complete(std::string& error) {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    cv_.notify_all();
    if (writer_.joinable()) writer_.join();
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
    bool ok = true;
    if (encoder_ > 0) {
        ok = Wait(encoder_, "encoding the frames", error);
        encoder_ = -1;
    }
    if (ok && writeFailed_) {
        error = "ffmpeg stopped taking frames (its message is above)";
        ok = false;
    }
    if (ok && !started_) {
        error = "the show ended before its pictures began: nothing to record";
        ok = false;
    }
    if (audio_) {
        // The sound covers exactly the frames: cut what came after the last one, fill up to its
        // end with silence.
        const pc::Time end = pc::Vga::RetraceStart(lastRetrace_ + 1);
        wantedSamples_ = started_ ? pc::SampleAtOrAfter(end) - firstSample_ : 0;
        std::fflush(audio_);
        if (::ftruncate(::fileno(audio_), off_t(wantedSamples_) * 4) != 0 && ok) {
            error = "cannot write " + audioTemp_;
            ok = false;
        }
        std::fclose(audio_);
        audio_ = nullptr;
    }
    if (ok) {
        const pid_t mux =
            Spawn(options_.ffmpeg, MuxArguments(container_, videoTemp_, audioTemp_, options_.path),
                  -1);
        ok = mux > 0 && Wait(mux, "adding the sound", error);
        if (mux <= 0) error = "cannot start " + options_.ffmpeg;
    }
    ::unlink(videoTemp_.c_str());
    ::unlink(audioTemp_.c_str());
    ForgetTemporaryFiles();
    return ok;
}

void VideoRecorder::Abandon() {
    if (pipe_ < 0 && encoder_ < 0 && !audio_ && !writer_.joinable()) return;
    std::string ignored;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    cv_.notify_all();
    if (writer_.joinable()) writer_.join();
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
    if (encoder_ > 0) Wait(encoder_, "stopping", ignored);
    encoder_ = -1;
    if (audio_) std::fclose(audio_);
    audio_ = nullptr;
    ::unlink(videoTemp_.c_str());
    ::unlink(audioTemp_.c_str());
    ForgetTemporaryFiles();
}

}  // namespace host
