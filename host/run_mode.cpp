#include "host/run_mode.h"

#include <algorithm>

namespace host {

bool ChooseMode(Settings& settings, bool haveDisplay, RunMode& mode, std::string& error) {
    const HostOptions& options = settings.host;
    pc::MachineConfig& config = settings.machine;
    const bool recording = !options.recordPath.empty();
    using DisplayChoice = HostOptions::Display;
    mode.window = options.display == DisplayChoice::kWindow ||
                  (options.display == DisplayChoice::kAuto && !recording && haveDisplay);
    if (recording && options.display == DisplayChoice::kWindow) {
        error = "--record renders without a window, in virtual time";
        return false;
    }
    if (mode.window && options.clockExplicit && !config.realTime) {
        error = "the window plays in real time (leave out --virtual)";
        return false;
    }
    if (recording) {
        Container container;
        if (!ContainerFor(options.recordPath, container)) {
            error = "--record writes .mkv or .mp4 files, not " + options.recordPath;
            return false;
        }
        mode.ffmpeg = FindOnPath("ffmpeg");
        if (mode.ffmpeg.empty()) {
            error =
                "--record needs the ffmpeg program, which is not on PATH (on Debian: apt-get "
                "install ffmpeg)";
            return false;
        }
    }
    // A window plays in real time from the start (or from --start); without one the machine
    // runs in virtual time unless --realtime asks for the host's clock.
    mode.from = std::max<pc::Time>(options.start, 0);
    const bool realTime = mode.window || config.realTime;
    config.realTime = realTime && options.start < 0;
    config.switchToRealTimeAt = realTime && options.start >= 0 ? options.start : -1;
    return true;
}

}  // namespace host
