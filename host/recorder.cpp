#include "host/recorder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "formats/png.h"
#include "host/interrupt.h"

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

// Writes all of [p, p + bytes) to fd; false when the reader has gone.
bool WriteAll(int fd, const char* p, size_t bytes) {
    while (bytes > 0) {
        const ssize_t n = ::write(fd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        bytes -= size_t(n);
    }
    return true;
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
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::vector<std::string> EncodeArguments(Container container, const std::string& outPath) {
    const std::string rate =
        std::to_string(pc::kVgaFrameRateNum) + "/" + std::to_string(pc::kVgaFrameRateDen);
    // Both inputs are raw with their forms given: ffmpeg must not read ahead to find out
    // (while it probes one pipe it reads nothing from the other).
    std::vector<std::string> args = {"-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-nostats",
                                     "-probesize",
                                     "32",
                                     "-analyzeduration",
                                     "0",
                                     "-thread_queue_size",
                                     "64",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     "bgr0",
                                     "-video_size",
                                     "320x200",
                                     "-framerate",
                                     rate,
                                     "-i",
                                     "pipe:0",
                                     "-probesize",
                                     "32",
                                     "-analyzeduration",
                                     "0",
                                     "-thread_queue_size",
                                     "256",
                                     "-f",
                                     "s16le",
                                     "-ar",
                                     "44100",
                                     "-ac",
                                     "2",
                                     "-i",
                                     "pipe:3",
                                     "-map",
                                     "0:v:0",
                                     "-map",
                                     "1:a:0"};
    if (container == Container::kMatroska) {
        // The fastest FFV1: Golomb-Rice coding, small contexts, slices for threads.
        args.insert(args.end(), {"-c:v", "ffv1", "-level", "3", "-coder", "0", "-context", "0",
                                 "-g", "1", "-slices", "12", "-slicecrc", "0", "-c:a", "flac"});
    } else {
        args.insert(args.end(), {"-c:v", "libx264rgb", "-qp", "0", "-preset", "ultrafast",
                                 "-video_track_timescale", std::to_string(pc::kVgaFrameRateNum),
                                 "-c:a", "alac"});
    }
    // 320 x 200 shown at 4:3: pixels 5 wide for 6 high.
    args.insert(args.end(), {"-aspect", "4:3", "-y", outPath});
    return args;
}

VideoRecorder::VideoRecorder(Options options) : options_(std::move(options)) {
    ContainerFor(options_.path, container_);
}

VideoRecorder::~VideoRecorder() {
    std::string ignored;
    Stop();
    if (encoder_ > 0) Wait(ignored);
}

bool VideoRecorder::Start(std::string& error) {
    int frames[2], sound[2];
    if (::pipe2(frames, O_CLOEXEC) != 0 || ::pipe2(sound, O_CLOEXEC) != 0) {
        error = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    // Larger pipes let ffmpeg take several frames while the machine renders the next.
    ::fcntl(frames[1], F_SETPIPE_SZ, 1 << 20);
    ::fcntl(sound[1], F_SETPIPE_SZ, 1 << 20);
    ::signal(SIGPIPE, SIG_IGN);  // a failed ffmpeg shows as a failed write
    std::vector<std::string> all{options_.ffmpeg};
    const std::vector<std::string> args = EncodeArguments(container_, options_.path);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, frames[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, sound[0], 3);
    // ffmpeg's own messages go to the terminal's error stream; it writes nothing else there.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int rc =
        posix_spawn(&encoder_, options_.ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(frames[0]);
    ::close(sound[0]);
    if (rc != 0) {
        ::close(frames[1]);
        ::close(sound[1]);
        encoder_ = -1;
        error = "cannot start " + options_.ffmpeg;
        return false;
    }
    // A second Ctrl+C leaves no half-written file behind.
    RegisterTemporaryFile(options_.path);
    framePipe_ = frames[1];
    soundPipe_ = sound[1];
    frameWriter_ = std::thread([this] { FrameWriter(); });
    soundWriter_ = std::thread([this] { SoundWriter(); });
    return true;
}

void VideoRecorder::Frame(const pc::FrameSnapshot& frame) {
    if (frame.retrace < 0 || frame.time < options_.from || framePipe_ < 0) return;
    if (!started_) {
        started_ = true;
        firstSample_ = pc::SampleAtOrAfter(frame.time);
        wallStart_ = lastProgress_ = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        soundBase_ = firstSample_;
    } else {
        // Retraces not scanned out (a stretch in text mode) repeat the last picture, so the
        // sound stays in step.
        for (int64_t r = lastRetrace_ + 1; r < frame.retrace; ++r) Queue(last_);
    }
    Queue(frame);
    last_ = frame;
    lastRetrace_ = frame.retrace;
    {
        // The sound may go as far as the frames go.
        std::lock_guard lock(mutex_);
        soundLimit_ = pc::SampleAtOrAfter(pc::Vga::RetraceStart(lastRetrace_ + 1)) - firstSample_;
    }
    cv_.notify_all();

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

void VideoRecorder::Samples(int64_t firstSample, const int16_t* stereo, size_t frames) {
    if (!started_ || soundPipe_ < 0) return;
    // Frames arrive in order; those before the first picture are not recorded.
    const int64_t skip = std::max<int64_t>(0, firstSample_ + samplesTaken_ - firstSample);
    if (skip >= int64_t(frames)) return;
    const size_t n = frames - size_t(skip);
    {
        std::lock_guard lock(mutex_);
        sound_.insert(sound_.end(), stereo + 2 * skip, stereo + 2 * (skip + int64_t(n)));
    }
    samplesTaken_ += int64_t(n);
    cv_.notify_all();
}

void VideoRecorder::FrameWriter() {
    for (;;) {
        std::vector<uint32_t> buffer;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) break;
            buffer = std::move(queue_.front());
            queue_.pop_front();
        }
        // After a failure the frames are still taken, so the machine never waits for them.
        if (!frameWriteFailed_) {
            frameWriteFailed_ = !WriteAll(framePipe_, reinterpret_cast<const char*>(buffer.data()),
                                          buffer.size() * 4);
        }
        {
            std::lock_guard lock(mutex_);
            pool_.push_back(std::move(buffer));
        }
        cv_.notify_all();
    }
    ::close(framePipe_);
}

void VideoRecorder::SoundWriter() {
    std::vector<int16_t> chunk;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            auto ready = [&] { return soundLimit_ > soundBase_ - firstSample_ && !sound_.empty(); };
            cv_.wait(lock, [&] { return closing_ || ready(); });
            if (!ready()) break;
            const int64_t n = std::min<int64_t>(int64_t(sound_.size() / 2),
                                                soundLimit_ - (soundBase_ - firstSample_));
            chunk.assign(sound_.begin(), sound_.begin() + 2 * n);
            sound_.erase(sound_.begin(), sound_.begin() + 2 * n);
            soundBase_ += n;
        }
        // Raw 16-bit little-endian stereo, as the host holds it.
        if (!soundWriteFailed_) {
            soundWriteFailed_ = !WriteAll(soundPipe_, reinterpret_cast<const char*>(chunk.data()),
                                          chunk.size() * 2);
        }
    }
    ::close(soundPipe_);
}

void VideoRecorder::Stop() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    cv_.notify_all();
    if (frameWriter_.joinable()) frameWriter_.join();
    if (soundWriter_.joinable()) soundWriter_.join();
    framePipe_ = soundPipe_ = -1;
}

bool VideoRecorder::Wait(std::string& error) {
    int status = 0;
    pid_t pid = encoder_;
    encoder_ = -1;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = "lost ffmpeg";
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    error = "ffmpeg failed (its message is above)";
    return false;
}

bool VideoRecorder::Complete(std::string& error) {
    {
        // The sound covers exactly the frames: what came after the last one is dropped, and
        // silence fills up to its end.
        std::lock_guard lock(mutex_);
        const pc::Time end = pc::Vga::RetraceStart(lastRetrace_ + 1);
        wantedSamples_ = started_ ? pc::SampleAtOrAfter(end) - firstSample_ : 0;
        const int64_t have = soundBase_ - firstSample_ + int64_t(sound_.size() / 2);
        if (have < wantedSamples_)
            sound_.resize(sound_.size() + size_t(2 * (wantedSamples_ - have)), 0);
        soundLimit_ = wantedSamples_;
    }
    cv_.notify_all();
    Stop();
    bool ok = encoder_ < 0 || Wait(error);
    if (ok && (frameWriteFailed_ || soundWriteFailed_)) {
        error = "ffmpeg stopped taking the recording (its message is above)";
        ok = false;
    }
    if (ok && !started_) {
        error = "the show ended before its pictures began: nothing to record";
        ok = false;
    }
    ForgetTemporaryFiles();
    if (!ok) ::unlink(options_.path.c_str());
    return ok;
}

}  // namespace host
