#include "host/settings.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace host {

using pc::FromSeconds;
using pc::kScanEsc;
using pc::kScanRelease;
using pc::ScriptedKey;
using pc::Time;
using pc::TimeOfDay;

namespace {

bool ParseNumber(const std::string& text, long long& out, int base = 10) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, base);
    return end && *end == '\0';
}

bool ParseSeconds(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && out >= 0;
}

bool ParseKey(const std::string& text, ScriptedKey& key) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    if (!ParseMachineTime(text.substr(0, colon), key.time)) return false;
    const std::string name = text.substr(colon + 1);
    if (name == "esc") {
        key.scanCode = kScanEsc;
    } else if (name == "esc-up") {
        key.scanCode = kScanEsc | kScanRelease;
    } else if (name == "space") {
        key.scanCode = 0x39;
    } else {
        long long code;
        if (!ParseNumber(name, code, 0) || code < 0 || code > 255) return false;
        key.scanCode = uint8_t(code);
    }
    return true;
}

bool ParseClock(const std::string& text, TimeOfDay& t) {
    int h = 0, m = 0, s = 0, c = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%d.%d", &h, &m, &s, &c) < 2) return false;
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || c < 0 || c > 99) return false;
    t = {h, m, s, c};
    return true;
}

}  // namespace

bool ParseMachineTime(const std::string& text, Time& out) {
    double seconds = 0;
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        if (!ParseSeconds(text, seconds)) return false;
    } else {
        long long minutes;
        double rest;
        if (!ParseNumber(text.substr(0, colon), minutes) || minutes < 0) return false;
        if (!ParseSeconds(text.substr(colon + 1), rest) || rest >= 60) return false;
        seconds = double(minutes) * 60 + rest;
    }
    out = FromSeconds(seconds);
    return true;
}

std::string SettingsHelp() {
    return R"(Options of the emulated PC (everything else goes to the show itself):
  --help                  this list
  --window                play in a window in real time (the default with a display)
  --headless              no window: run in virtual time (the default without a display)
  --realtime, --virtual   choose the clock: the host's (real time) or the machine's own
  --integer-scale         window: whole multiples of 320 x 200 only, with borders
  --fullscreen            window: start in fullscreen (Alt+Enter toggles)
  --window-size WxH       window: its size when it opens (default: from the desktop)
  --present-log FILE      window: write a line for every picture presented (pacing)
  --record FILE           render the whole show to a video with its sound, through the
                          ffmpeg program: H.264 and AAC at 1440 x 1080 (.mp4 or .mkv)
  --record-size WxH       the video's size, 4:3 (default 1440x1080)
  --lossless              the video lossless at 320 x 200 (.mkv: FFV1 and FLAC, .mp4:
                          lossless H.264 and ALAC)
  --wav FILE              write the sound to a WAV file (44,100 Hz, 16-bit stereo)
  --frames DIR            write every frame (each vertical retrace) as PNG into DIR
  --capture-at T[,T...]   write the screen as PNG at these machine times (320 x 200 and
                          1600 x 1200, the 4:3 picture)
  --capture-dir DIR       where --capture-at writes (default: the current directory)
  --start TIME            begin watching at TIME: the show runs there in virtual time,
                          unseen and unheard, then goes on in real time in the window;
                          without a window, recordings, frames and sound begin at TIME
                          (with --realtime the clock switches to real time there)
  --timeline FILE         write the show's timeline (each part's start, end and reason)
  --report FILE           write the machine's state after the run (vectors, timer, memory)
  --key TIME:KEY          press a key at a machine time; KEY is esc, esc-up, space or a
                          scan code such as 0x1C (repeatable)
  --frame-cost MS         charge MS milliseconds of machine time to every frame drawn
                          (simulates a slow PC; virtual time)
  --free-paragraphs N     free conventional memory: largest DOS block, in paragraphs
  --no-xms                no XMS driver
  --xms-version HEX       the XMS driver's version, as BCD (default 0300)
  --xms-kb N              extended memory in KB (default 16384)
  --xms-resident-kb N     extended memory held by other software, in the middle
  --gus, --no-gus         a GUS at the port ULTRASND names (default: when ULTRASND is set)
  --clock HH:MM[:SS.hh]   the time of day when the machine starts (virtual time)
  --quiet                 do not show the text console on the terminal
TIME is seconds (12.5) or minutes and seconds (2:05.5).
)";
}

Settings ParseSettings(const std::vector<std::string>& args,
                       const std::vector<std::string>& environment) {
    Settings s;
    for (const std::string& entry : environment) {
        const auto eq = entry.find('=');
        if (eq != std::string::npos && eq > 0) {
            s.machine.environment[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    s.machine.gusPresent = !s.machine.environment["ULTRASND"].empty();
    if (s.machine.environment["ULTRASND"].empty()) s.machine.environment.erase("ULTRASND");

    auto fail = [&](const std::string& message) {
        s.error = message;
        return s;
    };
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0) {
            s.machine.arguments.push_back(a);
            continue;
        }
        std::string name = a, value;
        const auto eq = a.find('=');
        bool hasValue = eq != std::string::npos;
        if (hasValue) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        }
        static const char* kWithValue[] = {"--record",          "--wav",         "--frames",
                                           "--capture-at",      "--capture-dir", "--start",
                                           "--timeline",        "--report",      "--key",
                                           "--frame-cost",      "--window-size", "--present-log",
                                           "--free-paragraphs", "--xms-version", "--xms-kb",
                                           "--xms-resident-kb", "--clock",       "--record-size"};
        bool needsValue = false;
        for (const char* n : kWithValue) needsValue |= name == n;
        if (needsValue && !hasValue) {
            if (i + 1 >= args.size()) return fail(name + " needs a value");
            value = args[++i];
            hasValue = true;
        }
        if (!needsValue && hasValue) return fail(name + " takes no value");

        long long n = 0;
        if (name == "--help") {
            s.help = true;
        } else if (name == "--window") {
            s.host.display = HostOptions::Display::kWindow;
        } else if (name == "--headless") {
            s.host.display = HostOptions::Display::kHeadless;
        } else if (name == "--realtime") {
            s.machine.realTime = true;
            s.host.clockExplicit = true;
        } else if (name == "--virtual") {
            s.machine.realTime = false;
            s.host.clockExplicit = true;
        } else if (name == "--integer-scale") {
            s.host.integerScaling = true;
        } else if (name == "--fullscreen") {
            s.host.fullscreen = true;
        } else if (name == "--window-size") {
            int w = 0, h = 0;
            char tail = 0;
            if (std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 320 || h < 240 ||
                w > 16384 || h > 16384) {
                return fail("bad --window-size (WxH, at least 320x240): " + value);
            }
            s.host.windowWidth = w;
            s.host.windowHeight = h;
        } else if (name == "--present-log") {
            s.host.presentLogPath = value;
        } else if (name == "--quiet") {
            s.host.quiet = true;
        } else if (name == "--record") {
            s.host.recordPath = value;
        } else if (name == "--record-size") {
            // 4:3 in whole pixels, even for the video's half-size colour planes.
            int w = 0, h = 0;
            char tail = 0;
            if (std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w % 2 != 0 ||
                h % 2 != 0 || int64_t(w) * 3 != int64_t(h) * 4 || w < 320 || w > 3840) {
                return fail("bad --record-size (WxH at 4:3, both even, 320x240 to 3840x2880): " +
                            value);
            }
            s.host.recordWidth = w;
            s.host.recordHeight = h;
        } else if (name == "--lossless") {
            s.host.lossless = true;
        } else if (name == "--wav") {
            s.host.wavPath = value;
        } else if (name == "--frames") {
            s.host.framesDir = value;
        } else if (name == "--capture-dir") {
            s.host.captureDir = value;
        } else if (name == "--capture-at") {
            std::stringstream list(value);
            std::string item;
            while (std::getline(list, item, ',')) {
                Time t;
                if (!ParseMachineTime(item, t)) return fail("bad time in --capture-at: " + item);
                s.host.captureTimes.push_back(t);
            }
        } else if (name == "--start") {
            if (!ParseMachineTime(value, s.host.start)) return fail("bad time: " + value);
        } else if (name == "--timeline") {
            s.host.timelinePath = value;
        } else if (name == "--report") {
            s.host.reportPath = value;
        } else if (name == "--key") {
            ScriptedKey key;
            if (!ParseKey(value, key)) return fail("bad key (TIME:KEY): " + value);
            s.machine.keys.push_back(key);
        } else if (name == "--frame-cost") {
            double ms;
            if (!ParseSeconds(value, ms)) return fail("bad --frame-cost: " + value);
            s.machine.frameCost = FromSeconds(ms / 1000.0);
        } else if (name == "--free-paragraphs") {
            if (!ParseNumber(value, n) || n < 0 || n > 0xFFFF) {
                return fail("bad --free-paragraphs: " + value);
            }
            s.machine.freeParagraphs = uint16_t(n);
        } else if (name == "--no-xms") {
            s.machine.xms.present = false;
        } else if (name == "--xms-version") {
            if (!ParseNumber(value, n, 16) || n < 0 || n > 0xFFFF) {
                return fail("bad --xms-version: " + value);
            }
            s.machine.xms.version = uint16_t(n);
        } else if (name == "--xms-kb") {
            if (!ParseNumber(value, n) || n < 0 || n > 65535) return fail("bad --xms-kb: " + value);
            s.machine.xms.totalKb = uint32_t(n);
        } else if (name == "--xms-resident-kb") {
            if (!ParseNumber(value, n) || n < 0 || n > 65535) {
                return fail("bad --xms-resident-kb: " + value);
            }
            s.machine.xms.residentKb = uint32_t(n);
        } else if (name == "--gus") {
            s.machine.gusPresent = true;
        } else if (name == "--no-gus") {
            s.machine.gusPresent = false;
        } else if (name == "--clock") {
            TimeOfDay t;
            if (!ParseClock(value, t)) return fail("bad --clock (HH:MM:SS.hh): " + value);
            s.machine.clockStart = t;
        } else {
            return fail("unknown option " + name + " (see --help)");
        }
    }
    return s;
}

}  // namespace host
