#include "host/settings.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace host {

using pc::Time;

namespace {

using DisplayChoice = HostOptions::Display;

// A value as the user meant it: no blanks around it, no sign (strtoll and strtod would skip the
// blanks and take a sign).
bool Plain(const std::string& text) {
    return !text.empty() && !std::isspace(uint8_t(text.front())) &&
           !std::isspace(uint8_t(text.back())) && text.front() != '+' && text.front() != '-';
}

bool ParseNumber(const std::string& text, long long& out, int base = 10) {
    if (!Plain(text)) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(text.c_str(), &end, base);
    return errno == 0 && end && *end == '\0';
}

// A whole number from lo to hi.
template <typename T>
bool ParseWhole(const std::string& text, long long lo, long long hi, T& out, int base = 10) {
    long long n = 0;
    if (!ParseNumber(text, n, base) || n < lo || n > hi) return false;
    out = T(n);
    return true;
}

// Decimal digits with at most one point ("12", "12.5", ".5"): no exponent, no "inf" or "nan",
// no hexadecimal, so every value is finite; at most `max`.
bool ParseSeconds(const std::string& text, double max, double& out) {
    bool digit = false, point = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            return false;
        }
    }
    if (!digit || text.size() > 32) return false;
    out = std::strtod(text.c_str(), nullptr);
    return out <= max;
}

// The keys --key names, besides scan codes.
struct KeyName {
    const char* name;
    uint8_t scanCode;
};
constexpr KeyName kKeyNames[] = {
    {"esc", pc::kScanEsc},
    {"esc-up", pc::kScanEsc | pc::kScanRelease},
    {"space", 0x39},
};

bool ParseKey(const std::string& text, pc::ScriptedKey& key) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    if (!ParseMachineTime(text.substr(0, colon), key.time)) return false;
    const std::string name = text.substr(colon + 1);
    for (const KeyName& k : kKeyNames) {
        if (strcasecmp(name.c_str(), k.name) == 0) {
            key.scanCode = k.scanCode;
            return true;
        }
    }
    return ParseWhole(name, 0, 255, key.scanCode, 0);
}

// `text` split at the first `separator`: false when there is none.
bool SplitAt(const std::string& text, char separator, std::string& head, std::string& tail) {
    const auto at = text.find(separator);
    if (at == std::string::npos) return false;
    head = text.substr(0, at);
    tail = text.substr(at + 1);
    return true;
}

// HH:MM[:SS[.hh]], each a whole number within its range, the hundredths in two digits.
bool ParseClock(const std::string& text, pc::TimeOfDay& t) {
    std::string hours, rest, minutes, seconds, hundredths;
    if (!SplitAt(text, ':', hours, rest)) return false;
    pc::TimeOfDay clock;
    if (!SplitAt(rest, ':', minutes, seconds)) minutes = rest;
    if (!ParseWhole(hours, 0, 23, clock.hours) || !ParseWhole(minutes, 0, 59, clock.minutes)) {
        return false;
    }
    if (!seconds.empty() || rest.find(':') != std::string::npos) {
        std::string whole = seconds;
        if (SplitAt(seconds, '.', whole, hundredths) &&
            (hundredths.size() != 2 || !ParseWhole(hundredths, 0, 99, clock.hundredths))) {
            return false;
        }
        if (!ParseWhole(whole, 0, 59, clock.seconds)) return false;
    }
    t = clock;
    return true;
}

// WxH, both whole numbers within their ranges.
bool ParseSize(const std::string& text, int minWidth, int maxWidth, int minHeight, int maxHeight,
               int& width, int& height) {
    std::string w, h;
    int wide = 0, high = 0;
    if (!SplitAt(text, 'x', w, h) || !ParseWhole(w, minWidth, maxWidth, wide) ||
        !ParseWhole(h, minHeight, maxHeight, high)) {
        return false;
    }
    width = wide;
    height = high;
    return true;
}

bool ParseWindowSize(const std::string& text, int& width, int& height) {
    return ParseSize(text, 320, 16384, 240, 16384, width, height);
}

// A video's size: 4:3 in whole pixels, both even for the half-size colour planes.
bool ParseRecordSize(const std::string& text, int& width, int& height) {
    int w = 0, h = 0;
    if (!ParseSize(text, 320, 3840, 240, 2880, w, h) || w % 2 != 0 || h % 2 != 0 ||
        int64_t(w) * 3 != int64_t(h) * 4) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

// Times separated by commas, none of them empty.
bool ParseTimes(const std::string& text, std::vector<Time>& out) {
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        Time t;
        if (!ParseMachineTime(text.substr(from, comma - from), t)) return false;
        out.push_back(t);
        if (comma == std::string::npos) return true;
        from = comma + 1;
    }
}

// --realtime and --virtual: the last one given chooses.
bool SetClock(Settings& s, bool realTime) {
    s.machine.realTime = realTime;
    s.host.clockExplicit = true;
    return true;
}

// --window and --headless: one or the other, never both.
bool SetDisplay(Settings& s, DisplayChoice choice) {
    if (s.host.display != DisplayChoice::kAuto && s.host.display != choice) return false;
    s.host.display = choice;
    return true;
}

// A plain option's action: its value, or a switch's setting, into a field.
template <typename T, typename U>
bool Set(T& field, const U& value) {
    field = value;
    return true;
}

// The two parameters of every option's action, short for the table's rows.
using S = Settings&;
using V = const std::string&;

// The rows of --help, in its order.
constexpr Option kOptions[] = {
    {"help", nullptr, "this list", [](S s, V) { return Set(s.help, true); }},
    {"version", nullptr, "the program's version and the digests of its artwork",
     [](S s, V) { return Set(s.version, true); }},
    {"check-display", nullptr,
     "only check that a window can be opened: exit 0 if it can, else\n"
     "say why and exit 1",
     [](S s, V) { return Set(s.checkDisplay, true); }},
    {"window", nullptr, "play in a window in real time (the default with a display)",
     [](S s, V) { return SetDisplay(s, DisplayChoice::kWindow); }},
    {"headless", nullptr, "no window: run in virtual time (the default without a display)",
     [](S s, V) { return SetDisplay(s, DisplayChoice::kHeadless); }},
    {"realtime", nullptr, "the host's clock: the machine runs in real time",
     [](S s, V) { return SetClock(s, true); }},
    {"virtual", nullptr, "the machine's own clock: as fast as it can (without a window)",
     [](S s, V) { return SetClock(s, false); }},
    {"integer-scale", nullptr, "window: whole multiples of 320 x 200 only, with borders",
     [](S s, V) { return Set(s.host.integerScaling, true); }},
    {"fullscreen", nullptr, "window: start in fullscreen (Alt+Enter toggles)",
     [](S s, V) { return Set(s.host.fullscreen, true); }},
    {"window-size", "WxH",
     "window: its size when it opens, at least 320x240 (default: from\n"
     "the desktop)",
     [](S s, V v) { return ParseWindowSize(v, s.host.windowWidth, s.host.windowHeight); }},
    {"volume", "DB",
     "window: the sound's level in dB, from -60 to 12 (default 0); +\n"
     "and - change it by 2 dB, M mutes (never the WAV or the video)",
     [](S s, V v) {
         double dB = 0;
         char* end = nullptr;
         dB = std::strtod(v.c_str(), &end);
         if (v.empty() || *end != '\0' || !(dB >= -60 && dB <= 12)) return false;
         s.host.volume_dB = dB;
         return true;
     }},
    {"loop", nullptr, "window: the show again, as a fresh machine, after its end, until Esc",
     [](S s, V) { return Set(s.host.loop, true); }},
    {"no-config", nullptr,
     "leave out the config file (quenmar.conf in $XDG_CONFIG_HOME/quenmar\n"
     "or ~/.config/quenmar)",
     [](S, V) { return true; }},
    {"present-log", "FILE", "window: write a line for every picture presented (pacing)",
     [](S s, V v) { return Set(s.host.presentLogPath, v); }},
    {"record", "FILE",
     "render the whole show to a video with its sound, through the\n"
     "ffmpeg program: H.264 and AAC at 1440 x 1080 (.mp4 or .mkv)",
     [](S s, V v) { return Set(s.host.recordPath, v); }},
    {"record-size", "WxH", "the video's size, 4:3, both even (default 1440x1080)",
     [](S s, V v) { return ParseRecordSize(v, s.host.recordWidth, s.host.recordHeight); }},
    {"lossless", nullptr,
     "the video lossless at 320 x 200 (.mkv: FFV1 and FLAC, .mp4:\n"
     "lossless H.264 and ALAC)",
     [](S s, V) { return Set(s.host.lossless, true); }},
    {"wav", "FILE", "write the sound to a WAV file (44,100 Hz, 16-bit stereo)",
     [](S s, V v) { return Set(s.host.wavPath, v); }},
    {"frames", "DIR", "write every frame (each vertical retrace) as PNG into DIR",
     [](S s, V v) { return Set(s.host.framesDir, v); }},
    {"capture-at", "T[,T...]",
     "write the screen as PNG at these machine times (320 x 200 and\n"
     "1600 x 1200, the 4:3 picture)",
     [](S s, V v) { return ParseTimes(v, s.host.captureTimes); }},
    {"capture-dir", "DIR", "where --capture-at writes (default: the current directory)",
     [](S s, V v) { return Set(s.host.captureDir, v); }},
    {"start", "TIME",
     "begin watching at TIME: the show runs there in virtual time,\n"
     "unseen and unheard, then goes on in real time in the window;\n"
     "without a window, recordings, frames and sound begin at TIME\n"
     "(with --realtime the clock switches to real time there)",
     [](S s, V v) { return ParseMachineTime(v, s.host.start); }},
    {"timeline", "FILE", "write the show's timeline (each part's start, end and reason)",
     [](S s, V v) { return Set(s.host.timelinePath, v); }},
    {"report", "FILE", "write the machine's state after the run (vectors, timer, memory)",
     [](S s, V v) { return Set(s.host.reportPath, v); }},
    {"key", "TIME:KEY",
     "press a key at a machine time; KEY is esc, esc-up, space or a\n"
     "scan code such as 0x1C (repeatable)",
     [](S s, V v) {
         pc::ScriptedKey key;
         if (!ParseKey(v, key)) return false;
         s.machine.keys.push_back(key);
         return true;
     }},
    {"frame-cost", "MS",
     "charge MS milliseconds of machine time to every frame drawn\n"
     "(simulates a slow PC; virtual time), from 0 to 1000",
     [](S s, V v) {
         double ms = 0;
         if (!ParseSeconds(v, kMaxFrameCostMs, ms)) return false;
         s.machine.frameCost = pc::FromSeconds(ms / 1000.0);
         return true;
     }},
    {"free-paragraphs", "N", "free conventional memory: largest DOS block, in paragraphs",
     [](S s, V v) {
         uint16_t n = 0;
         if (!ParseWhole(v, 0, 0xFFFF, n)) return false;
         s.machine.freeParagraphs = n;
         return true;
     }},
    {"no-xms", nullptr, "no XMS driver", [](S s, V) { return Set(s.machine.xms.present, false); }},
    {"xms-version", "HEX", "the XMS driver's version, as BCD (default 0300)",
     [](S s, V v) { return ParseWhole(v, 0, 0xFFFF, s.machine.xms.version, 16); }},
    {"xms-kb", "N", "extended memory in KB (default 16384)",
     [](S s, V v) { return ParseWhole(v, 0, 65535, s.machine.xms.totalKb); }},
    {"xms-resident-kb", "N", "extended memory held by other software, in the middle",
     [](S s, V v) { return ParseWhole(v, 0, 65535, s.machine.xms.residentKb); }},
    {"gus", nullptr, "a GUS at the port ULTRASND names (the default when it is set)",
     [](S s, V) { return Set(s.machine.gusPresent, true); }},
    {"no-gus", nullptr, "no GUS, whatever ULTRASND says",
     [](S s, V) { return Set(s.machine.gusPresent, false); }},
    {"clock", "HH:MM[:SS.hh]", "the time of day when the machine starts (virtual time)",
     [](S s, V v) {
         pc::TimeOfDay t;
         if (!ParseClock(v, t)) return false;
         s.machine.clockStart = t;
         return true;
     }},
    {"quiet", nullptr, "do not show the text console on the terminal (errors still are)",
     [](S s, V) { return Set(s.host.quiet, true); }},
};

constexpr const char* kUsage =
    "Usage: quenmar.exe [show arguments] [--options]\n"
    "The show's own arguments: /n or /N runs without sound, /g keeps a GUS silent.\n"
    "In the window: Esc ends the show (also while paused), Space, P or Pause freezes the\n"
    "machine (again to go on), . steps one frame while frozen, Left and Right go 10 s back\n"
    "and on, Page Up and Page Down to the start of the previous and the next run of a part,\n"
    "Home to the start; + and - set the volume, M mutes; Tab shows the time, the part and\n"
    "the pictures per second, F1 the keys; Alt+Enter toggles fullscreen, F12 saves a\n"
    "screenshot. Closing the window or Ctrl+C ends the show as Esc does.\n\n"
    "Options of the emulated PC (everything else goes to the show itself):\n";
// What a value of each form must be, for the message that refuses one.
struct ValueRule {
    const char* form;
    const char* rule;
};
constexpr ValueRule kValueRules[] = {
    {"TIME", "seconds such as 95.5 or minutes and seconds such as 1:35.5, from 0 to 60:00"},
    {"T[,T...]", "times separated by commas, each seconds or minutes:seconds, from 0 to 60:00"},
    {"TIME:KEY",
     "a time from 0 to 60:00, a colon and esc, esc-up, space or a scan code from 0 to 0xFF"},
    {"MS", "milliseconds from 0 to 1000"},
};

// Why a switch is refused: it is one of a pair of which only one may be given.
struct SwitchRule {
    const char* name;
    const char* rule;
};
constexpr SwitchRule kSwitchRules[] = {
    {"window", "--window and --headless cannot both be given"},
    {"headless", "--window and --headless cannot both be given"},
};

constexpr const char* kFootnote =
    "TIME is seconds (12.5) or minutes and seconds (2:05.5), digits and one point only; a time\n"
    "past the longest the show can take is refused.\n"
    "Exit codes: 0 the show ended, 130 or 143 ended by SIGINT or SIGTERM, 2 bad options,\n"
    "1 an output could not be written or no window opened, else the show's run-time error.\n"
    "The config file, read before the command line (which wins), holds options by their long\n"
    "names, one a line: \"volume = -6\", \"fullscreen = true\", \"# a comment\". It is\n"
    "$XDG_CONFIG_HOME/quenmar/quenmar.conf, or ~/.config/quenmar/quenmar.conf.\n";
constexpr size_t kHelpColumn = 26;

bool IsOption(const std::string& arg) {
    return arg.rfind("--", 0) == 0;
}

// The settings the environment gives before any option: its variables, and a card where
// ULTRASND names one.
Settings FromEnvironment(const std::vector<std::string>& environment) {
    Settings s;
    for (const std::string& entry : environment) {
        const auto eq = entry.find('=');
        if (eq != std::string::npos && eq > 0) {
            s.machine.environment[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    s.machine.gusPresent = !s.machine.environment["ULTRASND"].empty();
    if (s.machine.environment["ULTRASND"].empty()) s.machine.environment.erase("ULTRASND");
    return s;
}

}  // namespace

std::span<const Option> Options() {
    return kOptions;
}

const Option* FindOption(std::string_view name) {
    for (const Option& o : kOptions) {
        if (name == o.name) return &o;
    }
    return nullptr;
}

std::string ApplyOption(Settings& settings, const Option& option, const std::string& value) {
    if (option.take(settings, value)) return {};
    if (!option.value) {
        for (const SwitchRule& r : kSwitchRules) {
            if (std::string_view(option.name) == r.name) return r.rule;
        }
        return std::string("--") + option.name + " cannot be given here (see --help)";
    }
    const std::string form = option.value ? std::string(" ") + option.value : "";
    std::string rule = "see --help";
    for (const ValueRule& r : kValueRules) {
        if (option.value && std::string_view(option.value) == r.form) rule = r.rule;
    }
    return std::string("bad --") + option.name + form + ": \"" + value + "\" (" + rule + ")";
}

bool ParseMachineTime(const std::string& text, Time& out) {
    const double kMax = pc::ToSeconds(kMaxMachineTime);
    double seconds = 0;
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        if (!ParseSeconds(text, kMax, seconds)) return false;
    } else {
        long long minutes;
        double rest;
        if (!ParseNumber(text.substr(0, colon), minutes) || minutes > kMax / 60) return false;
        if (!ParseSeconds(text.substr(colon + 1), 60, rest) || rest >= 60) return false;
        seconds = double(minutes) * 60 + rest;
        if (seconds > kMax) return false;
    }
    out = pc::FromSeconds(seconds);
    return true;
}

std::string SettingsHelp() {
    std::string out = kUsage;
    for (const Option& o : kOptions) {
        std::string names = std::string("  --") + o.name;
        if (o.value) names = names + " " + o.value;
        if (names.size() >= kHelpColumn) {
            out += names + "\n";
            names.clear();
        }
        names.resize(kHelpColumn, ' ');
        out += names;
        for (const char* c = o.help; *c; ++c) {
            out += *c;
            if (*c == '\n') out.append(kHelpColumn, ' ');
        }
        out += '\n';
    }
    return out + kFootnote;
}

std::string ConfigPath(const std::vector<std::string>& environment) {
    std::string xdg, home;
    for (const std::string& entry : environment) {
        if (entry.rfind("XDG_CONFIG_HOME=", 0) == 0) xdg = entry.substr(16);
        if (entry.rfind("HOME=", 0) == 0) home = entry.substr(5);
    }
    if (!xdg.empty()) return xdg + "/quenmar/quenmar.conf";
    if (!home.empty()) return home + "/.config/quenmar/quenmar.conf";
    return "";
}

std::string ReadConfigFile(const std::string& path, Settings& settings) {
    std::ifstream in(path);
    if (!in) {
        if (errno == ENOENT || errno == ENOTDIR) return "";
        return path + ": " + std::strerror(errno);
    }
    auto trim = [](std::string text) {
        const auto first = text.find_first_not_of(" \t\r");
        if (first == std::string::npos) return std::string();
        return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
    };
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        const std::string name = trim(line.substr(0, eq));
        const std::string value = eq == std::string::npos ? "" : trim(line.substr(eq + 1));
        const Option* option = FindOption(name);
        if (!option || name == "help" || name == "no-config") {
            return where + "no option " + name + " (see --help)";
        }
        if (!option->value) {
            if (value == "false") continue;
            if (!value.empty() && value != "true") {
                return where + name + " is a switch: true or false, not " + value;
            }
        } else if (eq == std::string::npos) {
            return where + name + " needs a value (" + option->value + ")";
        }
        if (std::string error = ApplyOption(settings, *option, option->value ? value : "");
            !error.empty()) {
            return where + error;
        }
    }
    return "";
}

Settings ParseSettings(const std::vector<std::string>& args,
                       const std::vector<std::string>& environment) {
    Settings s = FromEnvironment(environment);
    auto fail = [&](const std::string& message) {
        s.error = message;
        return s;
    };
    bool config = true;
    for (size_t i = 1; i < args.size(); ++i) config = config && args[i] != "--no-config";
    if (const std::string path = ConfigPath(environment); config && !path.empty()) {
        if (std::string error = ReadConfigFile(path, s); !error.empty()) return fail(error);
    }
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!IsOption(arg)) {
            s.machine.arguments.push_back(arg);
            continue;
        }
        const auto eq = arg.find('=');
        const std::string name = arg.substr(2, eq == std::string::npos ? eq : eq - 2);
        const Option* option = FindOption(name);
        if (!option) return fail("unknown option --" + name + " (see --help)");
        std::string value;
        if (eq != std::string::npos) {
            if (!option->value) return fail("--" + name + " takes no value");
            value = arg.substr(eq + 1);
        } else if (option->value) {
            if (i + 1 >= args.size() || IsOption(args[i + 1])) {
                return fail("--" + name + " needs a value (" + option->value + ")");
            }
            value = args[++i];
        }
        if (std::string error = ApplyOption(s, *option, value); !error.empty()) return fail(error);
    }
    return s;
}

}  // namespace host
