/*
 * Judges a run's options and surroundings before the run begins, with functions that share no
 * state and report through their return values. The refusing checks return an empty string when
 * they find nothing, otherwise a message about the first problem met; Warnings gathers all it
 * finds, since none of them stops the run. Paths go to the system as given, so a relative one is
 * looked up from the current directory; MakePathsAbsolute ties the user's paths to a chosen folder
 * and belongs before PrepareFolders if the two folders can differ.
 */
#include "host/checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// Minutes, seconds and tenths: a time given rounded to the nearest tenth, the show's end
// rounded down so that the end stated is never past the true one.
std::string Clock(pc::Time t, bool roundDown = false) {
    constexpr pc::Time kTenth = pc::kUnitsPerSecond / 10;
    // Rounding comes before the split, so a carry reaches seconds and minutes: 59.96 s is 599.6
    // tenths, which gives 600 and "1:00.0", or 599 and "0:59.9" when rounded down.
    const int64_t tenths = (t + (roundDown ? 0 : kTenth / 2)) / kTenth;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    return text;
}

std::string Absolute(const std::string& path, const std::string& from) {
    // An empty path stays empty, because the other functions read that as an output not asked for.
    if (path.empty() || path.front() == '/') return path;
    if (path == ".") return from;
    // With `from` "/home/u", "./out/a.wav" becomes "/home/u/out/a.wav". The root adds nothing,
    // which avoids a double slash. The work is on the text alone: ".." parts and links stay as
    // they are.
    return (from == "/" ? "" : from) + "/" + (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

// "/x/a.json" gives "/x", "/a.json" gives "/" and "a.json" gives ".". Both "/" and "." give
// themselves, which is what ends the recursion in MakeFolder.
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
    // stat follows links, so a link to a folder counts as one.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `path` as a folder, made with its parents where missing; "" or the reason.
std::string MakeFolder(const std::string& path, std::vector<std::string>& created) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return "is not a folder";
        // Making a file in a folder takes both write and search permission.
        if (::access(path.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
        return {};
    }
    // Only a missing name leads on to creation; a denied lookup, or a file in the middle of the
    // path, is reported as it is.
    if (errno != ENOENT) return std::strerror(errno);
    const std::string parent = FolderOf(path);
    if (parent != path && !IsFolder(parent)) {
        // Parents are made first, so `created` lists them before the folders inside them.
        if (std::string reason = MakeFolder(parent, created); !reason.empty()) return reason;
    }
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return std::strerror(errno);
    created.push_back(path);
    return {};
}

}  // namespace

std::string ProgramDirectory() {
    char path[PATH_MAX];
    // readlink adds no closing zero, so the string is built from the length it returns.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    return FolderOf(std::string(path, size_t(n)));
}

std::string StartDirectory() {
    char path[PATH_MAX];
    return ::getcwd(path, sizeof path) ? std::string(path) : std::string(".");
}

void MakePathsAbsolute(HostOptions& o, const std::string& from) {
    // The list holds pointers so that the options themselves change. A new option that names a
    // file or folder must be added here.
    for (std::string* path : {&o.presentLogPath, &o.framesDir, &o.captureDir, &o.wavPath,
                              &o.recordPath, &o.timelinePath, &o.reportPath}) {
        *path = Absolute(*path, from);
    }
}

std::string CheckTimes(const Settings& settings, pc::Time showEnd) {
    const std::string range = ": the show ends by " + Clock(showEnd, true) +
                              ", so times run from 0 to " + Clock(showEnd, true);
    // A time equal to the end is refused too: the range is half open.
    auto past = [&](pc::Time t) { return t >= showEnd; };
    if (past(settings.host.start)) return "--start " + Clock(settings.host.start) + range;
    for (pc::Time t : settings.host.captureTimes) {
        if (past(t)) return "--capture-at " + Clock(t) + range;
    }
    for (const pc::ScriptedKey& key : settings.machine.keys) {
        if (past(key.time)) return "--key at " + Clock(key.time) + range;
    }
    return {};
}

std::vector<std::string> Warnings(const Settings& settings, const RunMode& mode) {
    std::vector<std::string> warnings;
    const HostOptions& o = settings.host;
    const HostOptions defaults;
    // An option counts as given when it differs from a default-constructed HostOptions, so naming
    // the default folder explicitly brings no warning.
    if (o.captureDir != defaults.captureDir && o.captureTimes.empty()) {
        warnings.push_back("--capture-dir does nothing without --capture-at T[,T...]");
    }
    const bool recording = !o.recordPath.empty();
    const bool sized =
        o.recordWidth != defaults.recordWidth || o.recordHeight != defaults.recordHeight;
    // Without a recording a single warning is given, naming --lossless when both options are set.
    // The second branch is therefore reached only while recording.
    if (!recording && (o.lossless || sized)) {
        warnings.push_back(std::string(o.lossless ? "--lossless" : "--record-size") +
                           " does nothing without --record");
    } else if (o.lossless && sized) {
        warnings.push_back("--record-size does nothing with --lossless (320 x 200)");
    }
    const bool windowed =
        o.integerScaling || o.fullscreen || o.windowWidth > 0 || !o.presentLogPath.empty();
    // One text covers the whole group, even when just one of these options was given.
    if (!mode.window && windowed) {
        warnings.push_back(
            "--fullscreen, --integer-scale, --window-size and --present-log do nothing without a "
            "window");
    }
    // This is the environment handed to the emulated machine, not the host's own.
    const auto ultrasnd = settings.machine.environment.find("ULTRASND");
    if (ultrasnd != settings.machine.environment.end() && !settings.machine.gusPresent) {
        warnings.push_back("ULTRASND=" + ultrasnd->second +
                           " names a card, but --no-gus turned it off: the show plays in silence");
    }
    return warnings;
}

std::string PrepareFolders(const HostOptions& o, std::vector<std::string>& created) {
    struct Folder {
        const char* option;
        std::string path;
    };
    // The capture folder counts only when there are capture times; otherwise a run without
    // captures would leave an empty folder behind.
    const Folder made[] = {
        {"--frames", o.framesDir},
        {"--capture-dir", o.captureTimes.empty() ? std::string() : o.captureDir}};
    for (const Folder& f : made) {
        if (f.path.empty()) continue;
        if (std::string reason = MakeFolder(f.path, created); !reason.empty()) {
            return std::string(f.option) + " " + f.path + ": " + reason;
        }
    }
    // The files written at the end: their folders are there now, or the run would be lost.
    const Folder files[] = {{"--report", o.reportPath},
                            {"--timeline", o.timelinePath},
                            {"--present-log", o.presentLogPath}};
    // These folders are checked but not made. The loop above has already run, so with --frames
    // /r/f a report at /r/a.json passes even if /r was missing before.
    for (const Folder& f : files) {
        if (f.path.empty()) continue;
        const std::string folder = FolderOf(f.path);
        if (!IsFolder(folder)) {
            return std::string(f.option) + " " + f.path + ": the folder " + folder +
                   " does not exist";
        }
        if (::access(folder.c_str(), W_OK | X_OK) != 0) {
            return std::string(f.option) + " " + f.path + ": the folder " + folder + ": " +
                   std::strerror(errno);
        }
    }
    return {};
}

std::string DisplayNamed(const std::map<std::string, std::string>& environment) {
    std::string named;
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const auto v = environment.find(name);
        // A variable set to nothing counts as unset. With both set the result reads
        // "WAYLAND_DISPLAY=wayland-0 and DISPLAY=:0".
        if (v == environment.end() || v->second.empty()) continue;
        named += (named.empty() ? "" : " and ") + std::string(name) + "=" + v->second;
    }
    return named;
}

}  // namespace host
