// quenmar.exe on the host: reads the machine's settings, builds the emulated PC with the host
// backends the options ask for, and runs the show on it. With a display (and neither
// --headless nor --record) the show plays in a window in real time with its sound; otherwise
// it runs headless in virtual time, into PNG files, a WAV file or a video.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "host/checks.h"
#include "host/interrupt.h"
#include "host/live_audio.h"
#include "host/live_show.h"
#include "host/outputs.h"
#include "host/run_mode.h"
#include "host/scout.h"
#include "host/sdl/sdl_audio.h"
#include "host/sdl/sdl_display.h"
#include "host/settings.h"
#include "host/version.h"
#include "platform/runner.h"
#include "show/entry.h"
#include "show/sequence.h"

extern char** environ;

namespace {

std::vector<std::string> Environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    return env;
}

bool HaveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

int Refuse(const std::string& message, int exitCode) {
    std::fprintf(stderr, "quenmar: %s\n", message.c_str());
    return exitCode;
}

// The starts of the runs of the parts in the timeline of the machine that runs now.
std::vector<pc::Time> RunStarts() {
    std::vector<pc::Time> starts;
    for (const TimelineEvent& e : TimelineEvents()) {
        if (e.kind == TimelineEvent::Kind::kStart) starts.push_back(e.time);
    }
    return starts;
}

// The part and run at machine time t, for the on-screen display.
std::string DescribeRun(pc::Time t) {
    std::string text;
    for (const TimelineEvent& e : TimelineEvents()) {
        if (e.kind != TimelineEvent::Kind::kStart || e.time > t) continue;
        text = std::string(e.part) + " RUN " + std::to_string(e.run + 1) + "/" +
               std::to_string(kShowRuns.size());
    }
    return text.empty() ? "START" : text;
}

// Every machine of a live run starts its time of day where the first did: one run of the show
// wherever a seek goes.
void FixTheClock(pc::MachineConfig& config) {
    if (config.clockStart) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    config.clockStart = pc::TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec, 0};
}

void PrintVersion() {
    std::printf(
        "quenmar %s\nartwork (SHA-256 of the appended resources):\n  logo     %s\n"
        "  texture  %s\n  module   %s\n",
        kProgramVersion, kLogoDigest, kTextureDigest, kModuleDigest);
}

// The window's display, or nullptr with the message, which names the display the environment
// gave (a stale DISPLAY, a WAYLAND_DISPLAY without a compositor).
std::unique_ptr<host::SdlDisplay> OpenDisplay(const host::Settings& settings, std::string& error) {
    std::unique_ptr<host::SdlDisplay> display = host::SdlDisplay::Create(error);
    if (display) return display;
    const std::string named = host::DisplayNamed(settings.machine.environment);
    error = "cannot open a window on " +
            (named.empty() ? std::string("any display (neither DISPLAY nor WAYLAND_DISPLAY is set)")
                           : named) +
            ": " + error + "; --headless or --record run without one";
    return nullptr;
}

// The options checked against the show and the chosen mode: "" with the warnings said, or the
// message that refuses them.
std::string CheckOptions(const host::Settings& settings, const host::RunMode& mode) {
    std::string error = host::CheckTimes(settings, LongestShow());
    if (!error.empty()) return error;
    for (const std::string& w : host::Warnings(settings, mode)) {
        std::fprintf(stderr, "quenmar: warning: %s\n", w.c_str());
    }
    return {};
}

// The user's paths made absolute from where the program was started, and the output folders
// made: false with the message when one cannot be.
bool PrepareOutputPaths(host::HostOptions& options, std::string& error) {
    host::MakePathsAbsolute(options, host::StartDirectory());
    std::vector<std::string> created;
    error = host::PrepareFolders(options, created);
    for (const std::string& f : created) std::printf("Created the folder %s\n", f.c_str());
    return error.empty();
}

// The show in a window, with its sound on the audio device where there is a card and a device.
void PlayInWindow(std::unique_ptr<host::SdlDisplay> display, const host::Settings& settings,
                  host::Scout& scout, host::RunOutputs& outputs, pc::RunResult& result) {
    std::string error;
    host::LiveAudio liveAudio;
    host::SdlAudio device;
    const bool sound = settings.machine.gusPresent && device.Open(liveAudio, error);
    if (settings.machine.gusPresent && !sound) {
        outputs.Note("No audio device (" + error + "): the show plays in silence.");
    }
    if (sound) outputs.AddSound(&liveAudio);
    const host::HostOptions& o = settings.host;
    host::LiveOptions live;
    live.window = {o.integerScaling, o.fullscreen, o.windowWidth, o.windowHeight};
    live.screenshotDir = host::StartDirectory();
    live.presentLogPath = o.presentLogPath;
    live.volume_dB = o.volume_dB;
    live.loop = o.loop;
    host::ShowGuide guide;
    guide.course = [&scout] {
        host::ShowCourse course = scout.Course();
        if (!course.complete) course.runStarts = RunStarts();  // as far as the show has got
        return course;
    };
    guide.describe = &DescribeRun;
    const host::LiveHost liveHost{*display, sound ? &liveAudio : nullptr,
                                  [&outputs](const std::string& line) { outputs.Note(line); },
                                  guide, [&outputs](int64_t s) { outputs.SoundHeardFrom(s); }};
    result = host::RunLive(settings.machine, &ProgramEntry, outputs.Hooks(), liveHost, live);
    device.Close();
    display.reset();
    SDL_Quit();
}

}  // namespace

int main(int argc, char** argv) {
    // The options, and what they ask for.
    host::Settings settings =
        host::ParseSettings(std::vector<std::string>(argv, argv + argc), Environment());
    if (!settings.error.empty()) return Refuse(settings.error, 2);
    if (settings.help) {
        std::fputs(host::SettingsHelp().c_str(), stdout);
        return 0;
    }
    if (settings.version) {
        PrintVersion();
        return 0;
    }
    std::string error;
    std::unique_ptr<host::SdlDisplay> display;
    if (settings.checkDisplay) {
        display = OpenDisplay(settings, error);
        return display ? 0 : Refuse(error, 1);
    }
    // The DOS starts in the program's folder; the user's files go where the user started.
    settings.machine.currentDirectory = host::ProgramDirectory();
    host::RunMode mode;
    if (!host::ChooseMode(settings, HaveDisplay(), mode, error)) return Refuse(error, 2);
    if (error = CheckOptions(settings, mode); !error.empty()) return Refuse(error, 2);

    // A window's run learns the show's course from a scout, forked while this process has
    // one thread (before the display opens).
    host::Scout scout;
    if (mode.window) {
        FixTheClock(settings.machine);
        scout.Start(settings.machine, &ProgramEntry, &RunStarts);
    }
    if (mode.window && !(display = OpenDisplay(settings, error))) return Refuse(error, 1);
    if (!PrepareOutputPaths(settings.host, error)) return Refuse(error, 1);

    // The outputs, the run and what it left.
    host::InstallInterruptHandlers();
    host::RunOutputs outputs(settings.host, mode,
                             [](pc::Time t) { return ShowProgress(TimelineEvents(), t); });
    if (const int exitCode = outputs.Open(error)) {
        return Refuse(error, host::InterruptSignal() ? host::InterruptExitCode() : exitCode);
    }
    pc::RunResult result;
    if (mode.window) {
        PlayInWindow(std::move(display), settings, scout, outputs, result);
    } else {
        result = pc::RunProgram(settings.machine, &ProgramEntry, outputs.Hooks());
    }
    return outputs.Finish(result);
}
