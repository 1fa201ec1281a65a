// quenmar.exe on the host: reads the machine's settings, builds the emulated PC with the host
// backends the options ask for, and runs the show on it. With a display (and neither
// --headless nor --record) the show plays in a window in real time with its sound; otherwise
// it runs headless in virtual time, into PNG files, a WAV file or a video.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/interrupt.h"
#include "host/live_audio.h"
#include "host/live_show.h"
#include "host/outputs.h"
#include "host/run_mode.h"
#include "host/sdl/sdl_audio.h"
#include "host/sdl/sdl_display.h"
#include "host/settings.h"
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

// The show in a window, with its sound on the audio device where there is a card and a
// device; false, with the reason, when no window can be had.
bool PlayInWindow(const host::Settings& settings, host::RunOutputs& outputs, pc::RunResult& result,
                  std::string& error) {
    std::unique_ptr<host::SdlDisplay> display = host::SdlDisplay::Create(error);
    if (!display) {
        error = "no window (" + error + "); --headless or --record run without one";
        return false;
    }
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
    live.presentLogPath = o.presentLogPath;
    const host::LiveHost liveHost{*display, sound ? &liveAudio : nullptr,
                                  [&outputs](const std::string& line) { outputs.Note(line); }};
    result = host::RunLive(settings.machine, &ProgramEntry, outputs.Hooks(), liveHost, live);
    device.Close();
    display.reset();
    SDL_Quit();
    return true;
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
    host::RunMode mode;
    std::string error;
    if (!host::ChooseMode(settings, HaveDisplay(), mode, error)) return Refuse(error, 2);

    // The outputs, the run and what it left.
    host::InstallInterruptHandlers();
    host::RunOutputs outputs(settings.host, mode,
                             [](pc::Time t) { return ShowProgress(TimelineEvents(), t); });
    if (const int exitCode = outputs.Open(error)) return Refuse(error, exitCode);
    pc::RunResult result;
    if (!mode.window) {
        result = pc::RunProgram(settings.machine, &ProgramEntry, outputs.Hooks());
    } else if (!PlayInWindow(settings, outputs, result, error)) {
        return Refuse(error, 1);
    }
    return outputs.Finish(result);
}
