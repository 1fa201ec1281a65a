#pragma once
// The show in real time in a window: the program runs on a thread of its own (its machine's
// timer thread delivers the interrupts and renders the sound), while the calling thread, the
// process's main thread as SDL wants it, runs the window. The window opens when the machine
// switches to mode 13h in real time and closes when it goes back to text mode. Each refresh
// shows the latest retrace snapshot whose machine time has been heard (or reached, without
// sound). Closing the window or Ctrl+C ends the show as Esc does: Esc is pressed, again and
// again, until the program has ended. Alt+Enter, F12 and Pause are the host's; every other key
// goes to the machine's keyboard.
#include <functional>
#include <string>

#include "host/display.h"
#include "host/live_audio.h"
#include "platform/runner.h"

namespace host {

struct LiveOptions {
    WindowOptions window;
    std::string screenshotDir = ".";
    std::string presentLogPath;  // one line per picture presented, for judging the pacing
};

struct LiveHost {
    Display& display;
    // The device's ring, which the caller feeds from the machine's sound (among the hooks'
    // sinks, through the output stage); nullptr: no audio device, the show plays in silence.
    LiveAudio* audio = nullptr;
    std::function<void(const std::string&)> note;  // a line for the terminal
};

pc::RunResult RunLive(const pc::MachineConfig& config, void (*entry)(), pc::RunHooks hooks,
                      const LiveHost& host, const LiveOptions& options);

}  // namespace host
