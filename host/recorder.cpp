#include "host/recorder.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "host/interrupt.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxBuffers = 24;  // frames queued for ffmpeg before the machine waits
constexpr size_t kFramePixels = size_t(pc::kScreenWidth) * pc::kScreenHeight;
constexpr auto kPoll = std::chrono::milliseconds(10);
constexpr auto kFinishLimit = std::chrono::seconds(60);  // the copy of a whole show takes ~1 s

// The form to share: x264's constant quality 18 (visually lossless), its rate capped where the
// picture is busiest so the whole show stays within about 400 MB; the bump-lit parts stay
// under the cap, at quality 18. "veryfast" keeps the encoding quick on few cores: the slower
// presets save a few per cent at the same quality, and the cap decides the size.
constexpr const char* kPreset = "veryfast";
constexpr const char* kQuality = "18";
constexpr const char* kMaxRate = "17M";
constexpr const char* kRateBuffer = "34M";  // two seconds at the cap
constexpr const char* kAudioRate = "256k";
// Fragments of half a second: an ffmpeg that stops loses at most that.
constexpr const char* kFragmentMicroseconds = "500000";

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Writes all of [p, p + bytes) to fd; false with errno when the reader has gone.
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

// A writer thread gets EPIPE from a pipe whose reader died rather than SIGPIPE, whatever the
// process does with that signal.
void BlockBrokenPipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string Rate() {
    return std::to_string(pc::kVgaFrameRateNum) + "/" + std::to_string(pc::kVgaFrameRateDen);
}

std::string Clock2(double seconds) {
    char text[32];
    const int minutes = int(seconds / 60);
    std::snprintf(text, sizeof text, "%d:%04.1f", minutes, seconds - 60.0 * minutes);
    return text;
}

off_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The last "frame=N" of ffmpeg's -progress output.
int64_t LastFrameCount(const std::string& progress) {
    const size_t at = progress.rfind("frame=");
    if (at == std::string::npos) return -1;
    return std::atoll(progress.c_str() + at + 6);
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

std::vector<std::string> EncodeArguments(const VideoForm& form, const std::string& outPath) {
    const std::string size =
        form.lossless ? "320x200" : std::to_string(form.width) + "x" + std::to_string(form.height);
    // Both inputs are raw with their forms given: ffmpeg must not read ahead to find out
    // (while it probes one pipe it reads nothing from the other). Few frames wait in ffmpeg's
    // queue, so an interrupted recording is finished quickly.
    std::vector<std::string> args = {"-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-nostats",
                                     "-probesize",
                                     "32",
                                     "-analyzeduration",
                                     "0",
                                     "-thread_queue_size",
                                     "8",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     form.lossless ? "bgr0" : "yuv420p",
                                     "-video_size",
                                     size,
                                     "-framerate",
                                     Rate(),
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
    const bool mp4 = form.container == Container::kMp4;
    if (!form.lossless) {
        args.insert(args.end(),
                    {"-c:v",       "libx264",    "-preset",     kPreset,        "-crf",
                     kQuality,     "-maxrate",   kMaxRate,      "-bufsize",     kRateBuffer,
                     "-profile:v", "high",       "-colorspace", "bt709",        "-color_primaries",
                     "bt709",      "-color_trc", "bt709",       "-color_range", "tv",
                     "-c:a",       "aac",        "-b:a",        kAudioRate});
    } else if (!mp4) {
        // The fastest FFV1: Golomb-Rice coding, small contexts, slices for threads.
        args.insert(args.end(), {"-c:v", "ffv1", "-level", "3", "-coder", "0", "-context", "0",
                                 "-g", "1", "-slices", "12", "-slicecrc", "0", "-c:a", "flac"});
    } else {
        args.insert(args.end(),
                    {"-c:v", "libx264rgb", "-qp", "0", "-preset", "ultrafast", "-c:a", "alac"});
    }
    // 4:3 on the screen: square pixels at the size to share, 5 wide for 6 high at 320 x 200.
    args.insert(args.end(), {"-aspect", "4:3"});
    if (mp4) {
        args.insert(args.end(), {"-video_track_timescale", std::to_string(pc::kVgaFrameRateNum),
                                 "-movflags", "+empty_moov+default_base_moof", "-frag_duration",
                                 kFragmentMicroseconds, "-f", "mp4"});
    } else {
        args.insert(args.end(), {"-f", "matroska"});
    }
    // Its progress on standard output, the sign that its loop still runs.
    args.insert(args.end(), {"-progress", "pipe:1", "-stats_period", "0.5", "-y", outPath});
    return args;
}

std::vector<std::string> FinishArguments(const VideoForm& form, const std::string& inPath,
                                         const std::string& outPath) {
    std::vector<std::string> args = {
        "-hide_banner", "-loglevel", "error", "-nostats", "-nostdin", "-fflags", "+discardcorrupt",
        "-i",           inPath,      "-map",  "0",        "-c",       "copy"};
    if (outPath.empty()) {
        args.insert(args.end(), {"-f", "null"});
    } else if (form.container == Container::kMp4) {
        // The index (moov) in front: a player starts before it has the whole file.
        args.insert(args.end(), {"-video_track_timescale", std::to_string(pc::kVgaFrameRateNum),
                                 "-movflags", "+faststart", "-f", "mp4"});
    } else {
        args.insert(args.end(), {"-f", "matroska"});
    }
    args.insert(args.end(), {"-progress", "pipe:1", "-y", outPath.empty() ? "-" : outPath});
    return args;
}

VideoRecorder::VideoRecorder(Options options) : options_(std::move(options)) {
    ContainerFor(options_.path, options_.form.container);
}

VideoRecorder::~VideoRecorder() {
    if (!frameWriter_.joinable() && !soundWriter_.joinable()) return;
    CloseStreams();
    encoder_.Kill();
    if (frameWriter_.joinable()) frameWriter_.join();
    if (soundWriter_.joinable()) soundWriter_.join();
    ForgetFile(partialEntry_);
    if (!destination_.temporary.empty()) ::unlink(destination_.temporary.c_str());
}

bool VideoRecorder::Start(std::string& error) {
    if (!PrepareDestination(options_.path, destination_, error)) return false;
    encoderFile_ = destination_.temporary.empty() ? destination_.path : destination_.temporary;
    if (!options_.form.lossless) {
        scaler_ = std::make_unique<SharpYuvScaler>(options_.form.width, options_.form.height);
    }
    int frames[2], sound[2];
    if (::pipe2(frames, O_CLOEXEC) != 0 || ::pipe2(sound, O_CLOEXEC) != 0) {
        error = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    // Larger pipes let ffmpeg take several frames while the machine renders the next.
    ::fcntl(frames[1], F_SETPIPE_SZ, 1 << 20);
    ::fcntl(sound[1], F_SETPIPE_SZ, 1 << 20);
    std::vector<std::string> argv{options_.ffmpeg};
    const std::vector<std::string> args = EncodeArguments(options_.form, encoderFile_);
    argv.insert(argv.end(), args.begin(), args.end());
    const bool started =
        encoder_.Start(argv, {{STDIN_FILENO, frames[0]}, {3, sound[0]}}, true, error);
    ::close(frames[0]);
    ::close(sound[0]);
    if (!started) {
        ::close(frames[1]);
        ::close(sound[1]);
        if (!destination_.temporary.empty()) ::unlink(destination_.temporary.c_str());
        destination_.temporary.clear();
        return false;
    }
    if (!destination_.temporary.empty()) {
        // A second interrupt keeps what ffmpeg has written, readable up to its last frame.
        const std::string keep = PartialName(destination_);
        partialEntry_ = RegisterPartialFile(
            encoderFile_, keep,
            "quenmar: stopped at once; what was recorded so far is in " + keep + "\n");
    }
    framePipe_ = frames[1];
    soundPipe_ = sound[1];
    writersRunning_ = 2;
    frameWriter_ = std::thread([this] { FrameWriter(); });
    soundWriter_ = std::thread([this] { SoundWriter(); });
    return true;
}

void VideoRecorder::Frame(const pc::FrameSnapshot& frame) {
    if (frame.retrace < 0 || frame.time < options_.from || framePipe_ < 0 || stopped_) return;
    // After an interrupt the recording ends at the last whole frame it has.
    if (InterruptRequested()) {
        stopped_ = true;
        return;
    }
    if (!started_) {
        started_ = true;
        firstSample_ = pc::SampleAtOrAfter(frame.time);
        firstRetrace_ = frame.retrace;
        last_ = std::make_unique<pc::FrameSnapshot>();
        wallStart_ = lastProgress_ = Clock::now();
        std::lock_guard lock(mutex_);
        soundBase_ = firstSample_;
    } else {
        // Retraces not scanned out (a stretch in text mode) repeat the last picture, so the
        // sound stays in step.
        for (int64_t r = firstRetrace_ + frames_; r < frame.retrace; ++r) {
            if (!Queue(*last_)) return;
        }
    }
    if (!Queue(frame)) return;
    *last_ = frame;

    const auto now = Clock::now();
    if (options_.progress && now - lastProgress_ >= std::chrono::milliseconds(100)) {
        lastProgress_ = now;
        options_.progress({frames_, Length(), frame.time,
                           std::chrono::duration<double>(now - wallStart_).count()});
    }
}

bool VideoRecorder::Queue(const pc::FrameSnapshot& frame) {
    std::unique_ptr<Picture> picture;
    {
        std::unique_lock lock(mutex_);
        const auto waitStart = Clock::now();
        while (pool_.empty() && buffers_ >= kMaxBuffers) {
            if (!writeFailure_.empty() || InterruptRequested()) {
                stopped_ = true;
                return false;
            }
            if (Clock::now() - waitStart >= std::chrono::seconds(options_.stallSeconds)) {
                hung_ = true;
                stopped_ = true;
                RequestStop();
                return false;
            }
            // At its level of messages ffmpeg speaks only of errors, which end its work.
            const double waited = std::chrono::duration<double>(Clock::now() - waitStart).count();
            if ((encoder_.SecondsSinceOutput() >= kSilenceSeconds && waited >= kSilenceSeconds) ||
                (waited >= kComplaintSeconds && !encoder_.ErrorTail().empty())) {
                silent_ = true;
                stopped_ = true;
                RequestStop();
                return false;
            }
            cv_.wait_for(lock, kPoll);
        }
        if (!pool_.empty()) {
            picture = std::move(pool_.front());
            pool_.pop_front();
        } else {
            ++buffers_;
            picture = std::make_unique<Picture>();
        }
    }
    picture->pixels = frame.pixels;
    picture->dac = frame.dac;
    ++frames_;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(picture));
        // The sound may go as far as the frames go.
        soundLimit_ =
            pc::SampleAtOrAfter(pc::Vga::RetraceStart(firstRetrace_ + frames_)) - firstSample_;
    }
    cv_.notify_all();
    return true;
}

void VideoRecorder::Samples(int64_t firstSample, const int16_t* stereo, size_t frames) {
    if (!started_ || soundPipe_ < 0 || stopped_) return;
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

void VideoRecorder::WriterFailed(const char* what) {
    {
        std::lock_guard lock(mutex_);
        if (writeFailure_.empty()) writeFailure_ = std::string("ffmpeg stopped taking the ") + what;
    }
    RequestStop();  // the run ends: nothing more can be recorded
    cv_.notify_all();
}

void VideoRecorder::FrameWriter() {
    BlockBrokenPipe();
    std::vector<uint8_t> out(scaler_ ? scaler_->FrameBytes() : kFramePixels * 4);
    bool failed = false;
    for (;;) {
        std::unique_ptr<Picture> picture;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) break;
            picture = std::move(queue_.front());
            queue_.pop_front();
        }
        // After a failure the frames are still taken, so the machine never waits for them.
        if (!failed) {
            if (scaler_) {
                scaler_->Convert(picture->pixels.data(), picture->dac.data(), out.data());
            } else {
                uint32_t colours[256];
                for (size_t i = 0; i < 256; ++i) {
                    const uint8_t* c = &picture->dac[3 * i];
                    colours[i] = uint32_t(pc::DacTo8Bit(c[0])) << 16 |
                                 uint32_t(pc::DacTo8Bit(c[1])) << 8 | pc::DacTo8Bit(c[2]);
                }
                // bgr0 in memory is 0x00RRGGBB on a little-endian host.
                auto* pixels = reinterpret_cast<uint32_t*>(out.data());
                for (size_t i = 0; i < kFramePixels; ++i) pixels[i] = colours[picture->pixels[i]];
            }
            failed = !WriteAll(framePipe_, reinterpret_cast<const char*>(out.data()), out.size());
            if (failed) WriterFailed("frames");
            ++framesWritten_;
        }
        {
            std::lock_guard lock(mutex_);
            pool_.push_back(std::move(picture));
        }
        cv_.notify_all();
    }
    ::close(framePipe_);
    {
        std::lock_guard lock(mutex_);
        --writersRunning_;
    }
    cv_.notify_all();
}

void VideoRecorder::SoundWriter() {
    BlockBrokenPipe();
    std::vector<int16_t> chunk;
    bool failed = false;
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
        if (!failed) {
            failed = !WriteAll(soundPipe_, reinterpret_cast<const char*>(chunk.data()),
                               chunk.size() * 2);
            if (failed) WriterFailed("sound");
        }
    }
    ::close(soundPipe_);
    {
        std::lock_guard lock(mutex_);
        --writersRunning_;
    }
    cv_.notify_all();
}

void VideoRecorder::CloseStreams() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    cv_.notify_all();
}

void VideoRecorder::AwaitEncoder() {
    std::optional<Clock::time_point> interruptSeen;
    auto lastChange = Clock::now();
    int64_t written = framesWritten_;
    off_t size = FileSize(encoderFile_);
    for (;;) {
        bool writersDone;
        {
            std::lock_guard lock(mutex_);
            writersDone = writersRunning_ == 0;
        }
        if (encoder_.Poll() && writersDone) break;
        const auto now = Clock::now();
        if (InterruptRequested() && !interruptSeen) interruptSeen = now;
        // ffmpeg is at work while it takes frames or its file grows.
        const off_t newSize = FileSize(encoderFile_);
        if (framesWritten_ != written || newSize != size) {
            written = framesWritten_;
            size = newSize;
            lastChange = now;
        }
        const bool late = interruptSeen && now - *interruptSeen >= std::chrono::duration<double>(
                                                                       kInterruptGraceSeconds);
        if (encoder_.Running() &&
            (hung_ || late || now - lastChange >= std::chrono::seconds(options_.stallSeconds))) {
            hung_ = hung_ || !late;
            encoderStopped_ = true;
            encoder_.Kill();  // its pipes close: the writers' last writes fail and they end
        }
        std::this_thread::sleep_for(kPoll);
    }
    if (frameWriter_.joinable()) frameWriter_.join();
    if (soundWriter_.joinable()) soundWriter_.join();
    framePipe_ = soundPipe_ = -1;
}

std::string VideoRecorder::EncoderFailure() const {
    std::string cause;
    if (hung_) {
        cause = "ffmpeg took nothing for " + std::to_string(options_.stallSeconds) +
                " s and was stopped";
    } else if (silent_) {
        cause = "ffmpeg stopped taking frames (it then " + encoder_.Status() + ")";
    } else if (encoderStopped_) {
        cause = "ffmpeg had not finished 1 s after the interrupt and was stopped";
    } else if (!encoder_.Succeeded()) {
        cause = "ffmpeg " + encoder_.Status();
    } else {
        cause = writeFailure_;
    }
    const std::string tail = encoder_.ErrorTail();
    if (!tail.empty()) cause += "; it said: " + tail;
    return cause;
}

int64_t VideoRecorder::FinishCopy(Destination* finished, std::string& reason) {
    int entry = -1;
    std::string out;
    if (finished) {
        *finished = destination_;
        if (!NewTemporary(*finished, reason)) return -1;
        entry = RegisterTemporaryFile(finished->temporary);
        out = finished->temporary;
    }
    std::vector<std::string> argv{options_.ffmpeg};
    const std::vector<std::string> args = FinishArguments(options_.form, encoderFile_, out);
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess copy;
    int64_t frames = -1;
    if (!copy.Start(argv, {}, true, reason)) {
        // reason says why
    } else if (!copy.WaitUntil(Clock::now() + kFinishLimit)) {
        copy.Kill();
        reason = "ffmpeg took over a minute to finish the file";
    } else if (!copy.Succeeded()) {
        reason =
            "ffmpeg " + copy.Status() + (copy.ErrorTail().empty() ? "" : ": " + copy.ErrorTail());
    } else {
        frames = LastFrameCount(copy.Output());
        if (frames <= 0) reason = "no whole frame in what ffmpeg wrote";
    }
    ForgetFile(entry);
    if (frames <= 0 && finished) {
        ::unlink(finished->temporary.c_str());
        finished->temporary.clear();
    }
    return frames > 0 ? frames : -1;
}

bool VideoRecorder::Complete(std::string& message) {
    {
        // The sound covers exactly the frames: what came after the last one is dropped, and
        // silence fills up to its end.
        std::lock_guard lock(mutex_);
        wantedSamples_ =
            started_
                ? pc::SampleAtOrAfter(pc::Vga::RetraceStart(firstRetrace_ + frames_)) - firstSample_
                : 0;
        const int64_t have = soundBase_ - firstSample_ + int64_t(sound_.size() / 2);
        if (have < wantedSamples_)
            sound_.resize(sound_.size() + size_t(2 * (wantedSamples_ - have)), 0);
        soundLimit_ = wantedSamples_;
    }
    cv_.notify_all();
    CloseStreams();
    AwaitEncoder();

    const bool direct = destination_.temporary.empty();
    const bool encoderOk = encoder_.Succeeded() && !encoderStopped_ && writeFailure_.empty();
    auto discard = [&] {
        ForgetFile(partialEntry_);
        partialEntry_ = -1;
        if (!direct) ::unlink(encoderFile_.c_str());
    };
    if (encoderOk && !started_) {
        discard();
        message = "the show ended before its pictures began: nothing to record";
        return false;
    }

    // What happened, for a recording that is not the whole run. An interrupt that came after
    // the last frame was taken still cut the run short.
    std::string what;
    if (!encoderOk) {
        what = EncoderFailure();
    } else if (stopped_ || InterruptRequested()) {
        const int signal = InterruptSignal();
        what = signal == SIGINT    ? "interrupted (Ctrl+C)"
               : signal == SIGTERM ? "stopped by SIGTERM"
                                   : "stopped early, as another output failed";
    }
    if (!encoderOk && InterruptSignal() != 0) {
        what = (InterruptSignal() == SIGINT ? "interrupted (Ctrl+C); " : "stopped by SIGTERM; ") +
               what;
    }

    if (direct) {
        kept_ = encoderOk ? options_.path : "";
        if (what.empty()) return true;
        message = what + (encoderOk ? ": recorded " + Clock2(pc::ToSeconds(Length())) + " (" +
                                          std::to_string(frames_) + " frames) into " + options_.path
                                    : ": nothing could be finished in " + options_.path);
        return false;
    }

    // The encoder's file is finished as it is (Matroska that ffmpeg closed itself), or copied
    // into the finished form (always for .mp4, and to mend what an ffmpeg that stopped left).
    const bool mp4 = options_.form.container == Container::kMp4;
    Destination finished = destination_;
    int64_t keptFrames = frames_;
    bool copied = false;
    if (!encoderOk || mp4) {
        std::string reason;
        keptFrames = FinishCopy(&finished, reason);
        copied = keptFrames > 0;
        if (!copied) {
            // No copy (a full disk has no room for one): what ffmpeg wrote is kept as it is,
            // readable up to its last whole frame, when it has any.
            finished = destination_;
            if (mp4) TrimToWholeFragments(encoderFile_);
            std::string ignored;
            keptFrames = FinishCopy(nullptr, ignored);
            if (keptFrames < 0) {
                discard();
                kept_.clear();
                message = (what.empty() ? "" : what + "; ") +
                          "the recording could not be finished (" + reason + "): nothing kept";
                return false;
            }
            what = (what.empty() ? "" : what + "; ") + "the finished copy could not be written (" +
                   reason + "), so the file is as ffmpeg wrote it";
        }
    }
    if (what.empty()) {
        std::string error;
        if (!Publish(finished, error)) {
            discard();
            message = error + ": nothing kept";
            return false;
        }
        kept_ = options_.path;
    } else {
        kept_ = KeepPartial(finished);
    }
    if (copied) {
        discard();
    } else {
        ForgetFile(partialEntry_);
        partialEntry_ = -1;
    }
    destination_.temporary.clear();
    frames_ = std::min(frames_, keptFrames);
    if (what.empty()) return true;
    message = what + ": kept the first " + Clock2(pc::ToSeconds(Length())) + " (" +
              std::to_string(frames_) + " frames) in " + kept_;
    return false;
}

int64_t TrimToWholeFragments(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    ::fstat(fd, &st);
    const int64_t size = st.st_size;
    // Top-level boxes: a 32-bit size (1: a 64-bit one follows the type) and a type. The file
    // is whole up to the end of the last complete box that is no fragment's header (moof)
    // waiting for its data (mdat).
    int64_t at = 0, whole = 0;
    for (;;) {
        uint8_t head[16];
        if (at + 8 > size || ::pread(fd, head, sizeof head, at) < 8) break;
        uint64_t length =
            uint64_t(head[0]) << 24 | uint64_t(head[1]) << 16 | uint64_t(head[2]) << 8 | head[3];
        if (length == 1) {
            if (at + 16 > size) break;
            length = 0;
            for (int i = 8; i < 16; ++i) length = length << 8 | head[i];
        }
        if (length < 8 || int64_t(length) > size - at) break;
        at += int64_t(length);
        if (std::memcmp(head + 4, "moof", 4) != 0) whole = at;
    }
    const bool ok = ::ftruncate(fd, whole) == 0;
    ::close(fd);
    return ok ? whole : -1;
}

}  // namespace host
