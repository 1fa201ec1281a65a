#pragma once
// The machine's settings and the host's options, given on the command line as options that
// begin with "--". They are taken out before the program sees its own arguments. Every option
// is one row of a table (its name, the value it takes, its help and what it does), from which
// the parser, --help and any other reader of options by name all work.
#include <span>
#include <string>
#include <string_view>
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
    double volume_dB = 0;        // window: the sound's level on the audio device
    bool loop = false;           // window: the show again after its end

    // The recording's form: lossless at 320 x 200, else the one to share at this size (4:3).
    bool lossless = false;
    int recordWidth = 1440, recordHeight = 1080;
};

struct Settings {
    pc::MachineConfig machine;
    HostOptions host;
    bool help = false;
    bool version = false;       // --version: the version and the artwork's digests
    bool checkDisplay = false;  // --check-display: only whether a window can be opened
    std::string error;          // a bad option: the message to show
};

struct Option {
    const char* name;   // the long name, without the "--" of the command line
    const char* value;  // what it takes, as --help names it ("FILE"); nullptr for a switch
    const char* help;   // its lines in --help, with '\n' between them
    // Takes the value (empty for a switch) into the settings; false when it is no good.
    bool (*take)(Settings& settings, const std::string& value);
};

// Every option, in the order --help lists them.
std::span<const Option> Options();
// The option of that long name, or nullptr.
const Option* FindOption(std::string_view name);
// The option's value into the settings: "" when taken, otherwise what was wrong.
std::string ApplyOption(Settings& settings, const Option& option, const std::string& value);

// argv[0] is the program's name; environment entries are "NAME=value". An option's value
// follows it ("--wav out.wav") or is joined to it ("--wav=out.wav"); a value that begins with
// "--" must be joined, so that an option whose value is missing never takes the next option.
// The config file (ConfigPath) is read first, unless --no-config is among the arguments: the
// command line has the last word.
Settings ParseSettings(const std::vector<std::string>& args,
                       const std::vector<std::string>& environment);
// The config file: $XDG_CONFIG_HOME/quenmar/quenmar.conf, or ~/.config/quenmar/quenmar.conf;
// "" when neither variable is set.
std::string ConfigPath(const std::vector<std::string>& environment);
// Applies the config file's lines ("name = value" with an option's long name, "name" or
// "name = true" for a switch, "# ..." a comment) to the settings: "" when they all were, or
// the error with the file's name and the line. A file that is not there is no error.
std::string ReadConfigFile(const std::string& path, Settings& settings);

// The whole of --help: the usage, the show's own arguments, the window's keys and the options.
std::string SettingsHelp();

// The longest machine time an option takes (far past the show's end, far below what the
// machine's count can hold); the program checks the times against the show's own length.
inline constexpr pc::Time kMaxMachineTime = 3600 * pc::kUnitsPerSecond;
// The most --frame-cost charges to a frame, in milliseconds.
inline constexpr double kMaxFrameCostMs = 1000;

// "12.5" seconds or "mm:ss[.s]" of machine time, from 0 to kMaxMachineTime; digits and one
// point only (no blanks, signs, exponents or "inf").
bool ParseMachineTime(const std::string& text, pc::Time& out);

}  // namespace host
