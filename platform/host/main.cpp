// quenmar.exe on the host: reads the machine's settings, builds the emulated PC with the host
// backends the options ask for (terminal, captures, sound file), and runs the show on it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "platform/report.h"
#include "platform/runner.h"
#include "platform/settings.h"
#include "platform/terminal.h"
#include "platform/wav.h"
#include "show/entry.h"

extern char** environ;

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    pc::Settings settings = pc::ParseSettings(args, env);
    if (!settings.error.empty()) {
        std::fprintf(stderr, "quenmar: %s\n", settings.error.c_str());
        return 2;
    }
    if (settings.help) {
        std::printf("Usage: quenmar.exe [show arguments] [--options]\n"
                    "The show's own arguments: /n or /N runs without sound, /g keeps a GUS "
                    "silent.\n\n%s",
                    pc::SettingsHelp().c_str());
        return 0;
    }
    pc::MachineConfig& config = settings.machine;
    if (settings.host.start >= 0) config.switchToRealTimeAt = settings.host.start;

    pc::RunHooks hooks;
    pc::TerminalConsole terminal(stdout);
    if (!settings.host.quiet) hooks.console = &terminal;
    pc::PngCaptureSink captures(settings.host.framesDir, settings.host.captureDir);
    if (!settings.host.framesDir.empty() || !settings.host.captureTimes.empty()) {
        hooks.frames.push_back(&captures);
    }
    std::unique_ptr<pc::WavWriter> wav;
    if (!settings.host.wavPath.empty()) {
        wav = std::make_unique<pc::WavWriter>(settings.host.wavPath);
        if (!wav->Ok()) {
            std::fprintf(stderr, "quenmar: cannot write %s\n", settings.host.wavPath.c_str());
            return 2;
        }
        hooks.audio.push_back(wav.get());
    }
    const std::vector<pc::Time> captureTimes = settings.host.captureTimes;
    hooks.prepare = [&](pc::Machine& machine) {
        for (pc::Time t : captureTimes) machine.CaptureAt(t);
    };

    const pc::RunResult result = pc::RunProgram(config, &ProgramEntry, hooks);
    terminal.Close();
    if (!result.report.fault.empty()) {
        std::fprintf(stderr, "quenmar: the machine stopped: %s\n", result.report.fault.c_str());
    }
    if (captures.Failed()) std::fprintf(stderr, "quenmar: some captures could not be written\n");
    if (!settings.host.timelinePath.empty()) {
        pc::WriteTextFile(settings.host.timelinePath, pc::FormatTimeline(result));
    }
    if (!settings.host.reportPath.empty()) {
        pc::WriteTextFile(settings.host.reportPath, pc::FormatReport(result));
    }
    return result.report.exitCode;
}
