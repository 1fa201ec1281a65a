#include "host/outputs.h"

#include <algorithm>
#include <cstdio>

#include "host/interrupt.h"
#include "host/report.h"
#include "platform/keyboard.h"

namespace host {

namespace {

std::string Clock(double seconds) {
    char text[32];
    const int minutes = int(seconds / 60);
    std::snprintf(text, sizeof text, "%d:%04.1f", minutes, seconds - 60.0 * minutes);
    return text;
}

std::string ProgressLine(const VideoRecorder::Progress& p, double fraction) {
    const double shown = pc::ToSeconds(p.recorded);
    constexpr int kWidth = 30;
    const int filled = int(fraction * kWidth);
    std::string bar(size_t(filled), '#');
    bar.append(size_t(kWidth - filled), '-');
    char text[160];
    std::snprintf(text, sizeof text, "Recording [%s] %3d%%  %s  %.1fx real time", bar.c_str(),
                  int(fraction * 100), Clock(shown).c_str(),
                  p.wallSeconds > 0 ? shown / p.wallSeconds : 0.0);
    return text;
}

}  // namespace

// Without a window a signal, or an output that failed, ends the run as Esc ends it, through
// the show's own shutdown (vectors, timer, mode and memory given back): Esc is pressed where the
// program next waits, at that machine time, and again every tenth of a second until the show's
// keyboard handler takes it. In virtual time a show that has not ended within a bound (of its
// own time, and of the host's) is stopped where it is.
class RunOutputs::HeadlessInterrupt : public pc::FrameSink, public pc::PaceHook {
  public:
    void SetMachine(pc::Machine* machine) {
        machine_ = machine;
        machine->SetPaceHook(this);
    }
    void VideoMode(uint8_t, pc::Time now) override { Bound(now); }
    void Frame(const pc::FrameSnapshot& frame) override { Bound(frame.time); }
    // Where the program waits: in its main flow, so a key pressed here reaches it as a key
    // pressed on the machine's keyboard at that moment.
    void Pace(pc::Time now) override {
        Bound(now);
        if (!interrupted_ || (pressedAt_ >= 0 && now - pressedAt_ < kRepeat)) return;
        pressedAt_ = now;
        machine_->PressKey(pc::kScanEsc);
        machine_->PressKey(pc::kScanEsc | pc::kScanRelease);
    }

  private:
    static constexpr pc::Time kRepeat = pc::kUnitsPerSecond / 10;
    static constexpr pc::Time kMachineBound = kInterruptMachineBound;
    static constexpr std::chrono::milliseconds kHostBound{kInterruptHostBound_ms};

    void Bound(pc::Time now) {
        if (!machine_ || !InterruptRequested()) return;
        const auto wall = std::chrono::steady_clock::now();
        if (!interrupted_) {
            interrupted_ = true;
            interruptedAt_ = now;
            interruptedWall_ = wall;
        } else if (!machine_->RealTime() &&
                   (now - interruptedAt_ > kMachineBound || wall - interruptedWall_ > kHostBound)) {
            throw pc::ProgramExit{InterruptExitCode()};
        }
    }

    pc::Machine* machine_ = nullptr;
    bool interrupted_ = false;
    pc::Time interruptedAt_ = 0, pressedAt_ = -1;
    std::chrono::steady_clock::time_point interruptedWall_;
};

// Sound from a machine time on (a run that starts later).
class RunOutputs::SoundFrom : public pc::AudioSink {
  public:
    SoundFrom(pc::AudioSink& sink, pc::Time from)
        : sink_(sink), first_(from > 0 ? pc::SampleAtOrAfter(from) : 0) {}
    void Samples(int64_t firstSample, const int16_t* stereo, size_t frames) override {
        const int64_t skip = std::max<int64_t>(0, first_ - firstSample);
        if (skip >= int64_t(frames)) return;
        sink_.Samples(firstSample + skip, stereo + 2 * skip, frames - size_t(skip));
    }
    void Finish() override { sink_.Finish(); }

  private:
    pc::AudioSink& sink_;
    int64_t first_;
};

RunOutputs::RunOutputs(const HostOptions& options, const RunMode& mode,
                       std::function<double(pc::Time)> showProgress)
    : options_(options),
      mode_(mode),
      showProgress_(std::move(showProgress)),
      terminal_(stdout),
      captures_(options.framesDir, options.captureDir) {
    captures_.SetFirstTime(mode.from);
    if (!mode.window) headlessInterrupt_ = std::make_unique<HeadlessInterrupt>();
}

RunOutputs::~RunOutputs() = default;

int RunOutputs::Open(std::string& error) {
    if (!options_.wavPath.empty()) {
        wav_ = std::make_unique<WavWriter>(options_.wavPath);
        if (!wav_->Ok()) {
            error = wav_->Error();
            return 1;
        }
        wavFrom_ = std::make_unique<SoundFrom>(*wav_, mode_.from);
        outputStage_.Add(wavFrom_.get());
    }
    if (!options_.recordPath.empty()) {
        VideoRecorder::Options o;
        o.path = options_.recordPath;
        o.ffmpeg = mode_.ffmpeg;
        o.from = mode_.from;
        ContainerFor(options_.recordPath, o.form.container);
        o.form.lossless = options_.lossless;
        o.form.width = options_.recordWidth;
        o.form.height = options_.recordHeight;
        if (terminal_.IsTerminal()) {
            o.progress = [this](const VideoRecorder::Progress& p) {
                terminal_.Status(ProgressLine(p, showProgress_(p.at)));
            };
        }
        recorder_ = std::make_unique<VideoRecorder>(o);
        if (!recorder_->Start(error)) return 1;
        outputStage_.Add(recorder_.get());
    }
    return 0;
}

pc::RunHooks RunOutputs::Hooks() {
    pc::RunHooks hooks;
    if (!options_.quiet) hooks.console = &terminal_;
    if (!options_.framesDir.empty() || !options_.captureTimes.empty()) {
        hooks.frames.push_back(&captures_);
    }
    if (recorder_) hooks.frames.push_back(recorder_.get());
    if (headlessInterrupt_) hooks.frames.push_back(headlessInterrupt_.get());
    // With no sink the card has nobody to mix for.
    if (!outputStage_.Empty()) hooks.audio.push_back(&outputStage_);
    hooks.prepare = [this](pc::Machine& machine) {
        for (pc::Time t : options_.captureTimes) machine.CaptureAt(t);
        if (headlessInterrupt_) headlessInterrupt_->SetMachine(&machine);
    };
    runStart_ = std::chrono::steady_clock::now();
    return hooks;
}

int RunOutputs::Finish(const pc::RunResult& result) {
    terminal_.Status("");
    terminal_.Close();
    int exitCode = result.report.exitCode;
    // --quiet keeps the text screen off the terminal, never the program's error report nor
    // the reason it gave for not starting the show (no XMS, too little memory).
    const bool notStarted = result.report.videoModeChanges.empty();
    if (options_.quiet && (exitCode != 0 || notStarted) && InterruptSignal() == 0) {
        for (const std::string& row : result.report.consoleRows) {
            if (row.find_first_not_of(' ') != std::string::npos) {
                std::fprintf(stderr, "%s\n", row.substr(0, row.find_last_not_of(' ') + 1).c_str());
            }
        }
    }
    if (!result.report.fault.empty()) {
        std::fprintf(stderr, "quenmar: the machine stopped: %s\n", result.report.fault.c_str());
    }
    // Every output that could not be written completely says so and fails the run.
    bool outputFailed = false;
    auto failed = [&outputFailed](const std::string& message) {
        std::fprintf(stderr, "quenmar: %s\n", message.c_str());
        outputFailed = true;
    };
    if (captures_.Failed()) failed(captures_.Error());
    if (!options_.framesDir.empty() && !captures_.Failed() && captures_.FramesWritten() == 0) {
        failed("no frames to write to " + options_.framesDir + ": the run showed no pictures");
    }
    if (wav_ && !wav_->Commit()) failed(wav_->Error());
    if (recorder_) {
        std::string error;
        if (recorder_->Complete(error)) {
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart_).count();
            const double length = pc::ToSeconds(recorder_->Length());
            std::printf("Recorded %s (%lld frames) in %.1f s, %.1fx real time: %s\n",
                        Clock(length).c_str(), static_cast<long long>(recorder_->FrameCount()),
                        wall, wall > 0 ? length / wall : 0.0, options_.recordPath.c_str());
        } else {
            failed("video: " + error);
        }
    }
    std::string error;
    if (!options_.timelinePath.empty() &&
        !WriteTextFile(options_.timelinePath, FormatTimeline(result), &error)) {
        failed(error);
    }
    if (!options_.reportPath.empty() &&
        !WriteTextFile(options_.reportPath, FormatReport(result), &error)) {
        failed(error);
    }
    // A run a signal ended says so, however cleanly the show shut down; one an output stopped
    // ended the same way, yet no one interrupted it.
    if (InterruptSignal() != 0) exitCode = InterruptExitCode();
    if (outputFailed && (exitCode == 0 || (exitCode == 130 && InterruptSignal() == 0))) {
        exitCode = 1;
    }
    return exitCode;
}

}  // namespace host
