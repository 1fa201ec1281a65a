#pragma once
// The machine's settings and the host's options, given on the command line as options that
// begin with "--". They are taken out before the program sees its own arguments.
#include <string>
#include <vector>

#include "platform/machine.h"

namespace host {

struct HostOptions {
    enum class Display { kAuto, kWindow, kHeadless } display = Display::kAuto;
    bool integerScaling = false;  // window: whole multiples only, with borders
    bool fullscreen = false;
    int windowWidth = 0, windowHeight = 0;  // window: its size at opening; 0 = from the desktop
    std::string presentLogPath;             // window: a line per picture presented
    std::string framesDir;                  // PNG of every retrace
    std::string captureDir = ".";           // where --capture-at writes its PNGs
    std::vector<pc::Time> captureTimes;
    std::string wavPath;
    std::string recordPath;      // .mkv or .mp4 through ffmpeg
    pc::Time start = -1;         // --start: virtual time until then
    std::string timelinePath;    // the program's trace of its parts
    std::string reportPath;      // the machine's report after the run
    bool quiet = false;          // no console on the terminal
    bool clockExplicit = false;  // --realtime or --virtual was given

    // The recording's form: lossless at 320 x 200, else the one to share at this size (4:3).
    bool lossless = false;
    int recordWidth = 1440, recordHeight = 1080;
};

struct Settings {
    pc::MachineConfig machine;
    HostOptions host;
    bool help = false;
    std::string error;  // a bad option: the message to show
};

// argv[0] is the program's name; environment entries are "NAME=value".
Settings ParseSettings(const std::vector<std::string>& args,
                       const std::vector<std::string>& environment);
std::string SettingsHelp();

// "12.5" seconds or "mm:ss[.s]" of machine time.
bool ParseMachineTime(const std::string& text, pc::Time& out);

}  // namespace host
