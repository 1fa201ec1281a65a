// Fuzzes the command line and the sound selection's reading of ULTRASND: each input is the
// program's arguments, an empty entry, then its environment ("NAME=value"), every entry ended
// by a zero byte. The options parser either refuses with a message or gives settings; a
// machine built from those runs the sound selection, which says one of its three lines and,
// on the GUS path, looks for the card at the port the machine put it at.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/globals.h"
#include "host/settings.h"
#include "music/gus.h"
#include "music/sound_select.h"
#include "platform/runner.h"
#include "show/reset.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "command line fuzzer: %s\n", what.c_str());
    std::abort();
}

bool chosen = false;

void Choose() {
    ResetShowState();
    chosen = ChooseSound();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return -1;
    std::vector<std::string> args{"quenmar.exe"}, environment;
    bool inEnvironment = false;
    std::string entry;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != 0) {
            entry += char(data[i]);
        } else if (!inEnvironment && entry.empty()) {
            inEnvironment = true;
        } else {
            (inEnvironment ? environment : args).push_back(entry);
            entry.clear();
        }
    }

    const host::Settings settings = host::ParseSettings(args, environment);
    if (!settings.error.empty()) return 0;
    if (settings.help) {
        if (host::SettingsHelp().empty()) Fail("an empty --help");
        return 0;
    }

    pc::MachineConfig config = settings.machine;
    config.currentDirectory = ".";
    // The sound selection never looks at extended memory: a small store keeps each run's
    // machine cheap to build.
    config.xms.totalKb = 64;
    const pc::RunResult run = pc::RunProgram(config, Choose);
    if (!run.report.fault.empty()) Fail("a machine fault: " + run.report.fault);
    if (run.report.consoleRows.empty()) Fail("no line from the sound selection");
    const std::string line = run.report.consoleRows[0];
    const auto environmentValue = config.environment.find("ULTRASND");
    if (chosen) {
        if (line.rfind("GUS found: Port:" + HexWord(gusPort), 0) != 0) Fail("line " + line);
        if (config.gusPresent &&
            gusPort != pc::UltrasoundPort(environmentValue == config.environment.end()
                                              ? ""
                                              : environmentValue->second)) {
            Fail("the show looks for the card where the machine did not put it");
        }
    } else if (line.rfind("Running with no sound.", 0) != 0 &&
               line.rfind("GUS and BLASTER variables not found.", 0) != 0) {
        Fail("line " + line);
    }
    return 0;
}
