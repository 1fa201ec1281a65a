// quenmar.exe on the host: reads the machine's settings, builds the emulated PC with the host
// backends the options ask for, and runs the show on it. With a display (and neither
// --headless nor --record) the show plays in a window in real time with its sound; otherwise
// it runs headless in virtual time, into PNG files, a WAV file or a video.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/capture.h"
#include "host/interrupt.h"
#include "host/live_audio.h"
#include "host/live_show.h"
#include "host/output_stage.h"
#include "host/recorder.h"
#include "host/report.h"
#include "host/sdl/sdl_audio.h"
#include "host/sdl/sdl_display.h"
#include "host/settings.h"
#include "host/terminal.h"
#include "host/wav.h"
#include "platform/keyboard.h"
#include "platform/runner.h"
#include "show/entry.h"

extern char** environ;

namespace {

// The recording's progress follows the show's timeline: its nine runs of parts, each measured
// against its tick limit (the music's synchronisation commands may end one sooner).
constexpr int kShowRuns = 9;
constexpr double kTicksPerSecond = 50.0;

double ShowFraction(const std::vector<pc::Machine::LogLine>& log, pc::Time now) {
    int ended = 0;
    double current = 0;
    for (const pc::Machine::LogLine& line : log) {
        if (line.text.rfind("end ", 0) == 0) {
            ++ended;
            current = 0;
        } else if (line.text.rfind("start ", 0) == 0) {
            // "start NAME VARIANT LIMIT"
            const double limit = std::atof(line.text.substr(line.text.rfind(' ') + 1).c_str());
            const double seconds = pc::ToSeconds(now - line.time);
            current = limit > 0 ? std::min(1.0, seconds * kTicksPerSecond / limit) : 0;
        }
    }
    return std::min(1.0, (ended + current) / kShowRuns);
}

bool HaveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

std::string Clock(double seconds) {
    char text[32];
    const int minutes = int(seconds / 60);
    std::snprintf(text, sizeof text, "%d:%04.1f", minutes, seconds - 60.0 * minutes);
    return text;
}

std::string ProgressLine(const host::VideoRecorder::Progress& p, double fraction) {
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

// Without a window: the first Ctrl+C ends the run at the next picture (a recording keeps what
// it has); in real time it presses Esc, as the window does.
class HeadlessInterrupt : public pc::FrameSink {
  public:
    void SetMachine(pc::Machine* machine) { machine_ = machine; }
    void VideoMode(uint8_t, pc::Time) override { Check(); }
    void Frame(const pc::FrameSnapshot&) override { Check(); }

  private:
    void Check() {
        if (!machine_ || !host::InterruptRequested()) return;
        if (!machine_->RealTime()) throw pc::ProgramExit{130};
        machine_->PressKey(pc::kScanEsc);
        machine_->PressKey(pc::kScanEsc | pc::kScanRelease);
    }
    pc::Machine* machine_ = nullptr;
};

// Sound from a machine time on (a run that starts later).
class SoundFrom : public pc::AudioSink {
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

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    host::Settings settings = host::ParseSettings(args, env);
    if (!settings.error.empty()) {
        std::fprintf(stderr, "quenmar: %s\n", settings.error.c_str());
        return 2;
    }
    if (settings.help) {
        std::printf(
            "Usage: quenmar.exe [show arguments] [--options]\n"
            "The show's own arguments: /n or /N runs without sound, /g keeps a GUS "
            "silent.\n"
            "In the window: Esc ends the show, Alt+Enter toggles fullscreen, F12 saves a "
            "screenshot,\nPause freezes the machine (again to go on); closing the window "
            "or Ctrl+C ends the show\nas Esc does.\n\n%s",
            host::SettingsHelp().c_str());
        return 0;
    }
    const host::HostOptions& options = settings.host;
    pc::MachineConfig& config = settings.machine;
    const bool recording = !options.recordPath.empty();
    bool window =
        options.display == host::HostOptions::Display::kWindow ||
        (options.display == host::HostOptions::Display::kAuto && !recording && HaveDisplay());
    if (recording && options.display == host::HostOptions::Display::kWindow) {
        std::fprintf(stderr, "quenmar: --record renders without a window, in virtual time\n");
        return 2;
    }
    if (window && options.clockExplicit && !config.realTime) {
        std::fprintf(stderr, "quenmar: the window plays in real time (leave out --virtual)\n");
        return 2;
    }
    host::Container container{};
    std::string ffmpeg;
    if (recording) {
        if (!host::ContainerFor(options.recordPath, container)) {
            std::fprintf(stderr, "quenmar: --record writes .mkv or .mp4 files, not %s\n",
                         options.recordPath.c_str());
            return 2;
        }
        ffmpeg = host::FindOnPath("ffmpeg");
        if (ffmpeg.empty()) {
            std::fprintf(stderr,
                         "quenmar: --record needs the ffmpeg program, which is not on PATH "
                         "(on Debian: apt-get install ffmpeg)\n");
            return 2;
        }
    }

    // The clock: a window plays in real time from the start (or from --start); without one
    // the machine runs in virtual time unless --realtime asks for the host's clock.
    const pc::Time start = std::max<pc::Time>(options.start, 0);
    const bool realTime = window || config.realTime;
    config.realTime = realTime && options.start < 0;
    config.switchToRealTimeAt = realTime && options.start >= 0 ? options.start : -1;

    host::InstallInterruptHandlers();
    pc::RunHooks hooks;
    host::TerminalConsole terminal(stdout);
    if (!options.quiet) hooks.console = &terminal;
    auto note = [&terminal](const std::string& line) { terminal.Note(line); };

    // Every sink of the sound hears the machine through the one output stage; with no sink the
    // card has nobody to mix for.
    host::OutputStage outputStage;
    auto connectSound = [&] {
        if (!outputStage.Empty()) hooks.audio.push_back(&outputStage);
    };

    host::PngCaptureSink captures(options.framesDir, options.captureDir);
    captures.SetFirstTime(start);
    if (!options.framesDir.empty() || !options.captureTimes.empty()) {
        hooks.frames.push_back(&captures);
    }
    std::unique_ptr<host::WavWriter> wav;
    std::unique_ptr<SoundFrom> wavFrom;
    if (!options.wavPath.empty()) {
        wav = std::make_unique<host::WavWriter>(options.wavPath);
        if (!wav->Ok()) {
            std::fprintf(stderr, "quenmar: %s\n", wav->Error().c_str());
            return 2;
        }
        wavFrom = std::make_unique<SoundFrom>(*wav, start);
        outputStage.Add(wavFrom.get());
    }
    std::unique_ptr<host::VideoRecorder> recorder;
    const pc::Machine* machineOfRun = nullptr;
    if (recording) {
        host::VideoRecorder::Options o;
        o.path = options.recordPath;
        o.ffmpeg = ffmpeg;
        o.from = start;
        o.form = {container, options.lossless, options.recordWidth, options.recordHeight};
        if (terminal.IsTerminal()) {
            // Called on the program's thread, where the machine's log may be read.
            o.progress = [&terminal, &machineOfRun](const host::VideoRecorder::Progress& p) {
                const double fraction =
                    machineOfRun ? ShowFraction(machineOfRun->LogLines(), p.at) : 0;
                terminal.Status(ProgressLine(p, fraction));
            };
        }
        recorder = std::make_unique<host::VideoRecorder>(o);
        std::string error;
        if (!recorder->Start(error)) {
            std::fprintf(stderr, "quenmar: %s\n", error.c_str());
            return 1;
        }
        hooks.frames.push_back(recorder.get());
        outputStage.Add(recorder.get());
    }
    HeadlessInterrupt headlessInterrupt;
    if (!window) hooks.frames.push_back(&headlessInterrupt);
    const std::vector<pc::Time> captureTimes = options.captureTimes;
    hooks.prepare = [&](pc::Machine& machine) {
        for (pc::Time t : captureTimes) machine.CaptureAt(t);
        headlessInterrupt.SetMachine(&machine);
        machineOfRun = &machine;
    };

    pc::RunResult result;
    const auto wallStart = std::chrono::steady_clock::now();
    if (window) {
        std::string error;
        std::unique_ptr<host::SdlDisplay> display = host::SdlDisplay::Create(error);
        if (!display) {
            std::fprintf(stderr,
                         "quenmar: no window (%s); --headless or --record run without one\n",
                         error.c_str());
            return 1;
        }
        host::LiveAudio liveAudio;
        host::SdlAudio device;
        bool sound = false;
        if (config.gusPresent) {
            sound = device.Open(liveAudio, error);
            if (!sound) note("No audio device (" + error + "): the show plays in silence.");
        }
        if (sound) outputStage.Add(&liveAudio);
        connectSound();
        host::LiveOptions live;
        live.window = {options.integerScaling, options.fullscreen, options.windowWidth,
                       options.windowHeight};
        live.presentLogPath = options.presentLogPath;
        result = host::RunLive(config, &ProgramEntry, hooks,
                               {*display, sound ? &liveAudio : nullptr, note}, live);
        device.Close();
        display.reset();
        SDL_Quit();
    } else {
        connectSound();
        result = pc::RunProgram(config, &ProgramEntry, hooks);
    }
    terminal.Status("");
    terminal.Close();

    int exitCode = result.report.exitCode;
    if (!result.report.fault.empty()) {
        std::fprintf(stderr, "quenmar: the machine stopped: %s\n", result.report.fault.c_str());
    }
    // Every output that could not be written completely says so and fails the run.
    bool outputFailed = false;
    auto failed = [&outputFailed](const std::string& message) {
        std::fprintf(stderr, "quenmar: %s\n", message.c_str());
        outputFailed = true;
    };
    if (captures.Failed()) failed(captures.Error());
    if (!options.framesDir.empty() && !captures.Failed() && captures.FramesWritten() == 0) {
        failed("no frames to write to " + options.framesDir + ": the run showed no pictures");
    }
    if (wav && !wav->Commit()) failed(wav->Error());
    if (recorder) {
        std::string error;
        if (recorder->Complete(error)) {
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            const double length = pc::ToSeconds(recorder->Length());
            char line[512];
            std::snprintf(line, sizeof line,
                          "Recorded %s (%lld frames) in %.1f s, %.1fx real time: %s",
                          Clock(length).c_str(), static_cast<long long>(recorder->FrameCount()),
                          wall, wall > 0 ? length / wall : 0.0, options.recordPath.c_str());
            std::printf("%s\n", line);
        } else {
            failed("video: " + error);
        }
    }
    std::string error;
    if (!options.timelinePath.empty() &&
        !host::WriteTextFile(options.timelinePath, host::FormatTimeline(result), &error)) {
        failed(error);
    }
    if (!options.reportPath.empty() &&
        !host::WriteTextFile(options.reportPath, host::FormatReport(result), &error)) {
        failed(error);
    }
    // A run an output stopped ended as an interrupt ends it, yet no one interrupted it.
    if (outputFailed && (exitCode == 0 || (exitCode == 130 && host::InterruptSignal() == 0))) {
        exitCode = 1;
    }
    return exitCode;
}
