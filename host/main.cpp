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
#include "show/sequence.h"

extern char** environ;

namespace {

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
        std::fputs(host::SettingsHelp().c_str(), stdout);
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
            std::fprintf(stderr, "quenmar: cannot write %s\n", options.wavPath.c_str());
            return 2;
        }
        wavFrom = std::make_unique<SoundFrom>(*wav, start);
        outputStage.Add(wavFrom.get());
    }
    std::unique_ptr<host::VideoRecorder> recorder;
    if (recording) {
        host::VideoRecorder::Options o;
        o.path = options.recordPath;
        o.ffmpeg = ffmpeg;
        o.from = start;
        if (terminal.IsTerminal()) {
            o.progress = [&terminal](const host::VideoRecorder::Progress& p) {
                terminal.Status(ProgressLine(p, ShowProgress(TimelineEvents(), p.at)));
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
    if (captures.Failed()) std::fprintf(stderr, "quenmar: some captures could not be written\n");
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
            std::fprintf(stderr, "quenmar: no video: %s\n", error.c_str());
            if (exitCode == 0) exitCode = 1;
        }
    }
    if (!options.timelinePath.empty()) {
        host::WriteTextFile(options.timelinePath, host::FormatTimeline(result));
    }
    if (!options.reportPath.empty()) {
        host::WriteTextFile(options.reportPath, host::FormatReport(result));
    }
    return exitCode;
}
