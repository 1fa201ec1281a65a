#pragma once
// The show in real time in a window: the program runs on a thread of its own (its machine's
// timer thread delivers the interrupts and renders the sound), while the calling thread, the
// process's main thread as SDL wants it, runs the window. The window opens when the machine
// switches to mode 13h in real time and closes when it goes back to text mode. Each refresh
// shows the latest retrace snapshot whose machine time has been heard (or reached, without
// sound). Closing the window or Ctrl+C ends the show as Esc does: Esc is pressed, again and
// again, until the program has ended. The viewer's keys (pause, step, volume, seeking, the
// on-screen display, Alt+Enter, F12) are the host's; every other key goes to the machine's
// keyboard.
//
// A seek ends the running machine and starts a fresh one that runs to the chosen moment in
// virtual time, unseen and unheard, and goes on in real time from there, as --start does: its
// state there is the state a straight run reaches, and its sound and pictures go on as that
// run's. The outputs the caller gave (files of frames and sound) follow every machine from the
// moment it is watched.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/display.h"
#include "host/live_audio.h"
#include "platform/runner.h"

namespace host {

struct LiveOptions {
    WindowOptions window;
    std::string screenshotDir = ".";
    std::string presentLogPath;  // one line per picture presented, for judging the pacing
    double volume_dB = 0;        // the window's sound only
    bool loop = false;           // the show again, on a fresh machine, until the viewer ends it
};

// What the host knows of the show's course, for the keys that seek to a run and for the
// on-screen display.
struct ShowCourse {
    std::vector<pc::Time> runStarts;  // when the runs of the parts begin, in order
    pc::Time end = -1;                // when the program ends
    bool complete = false;            // false: known only up to where the show has got
};

struct ShowGuide {
    // The show's course as far as it is known yet.
    std::function<ShowCourse()> course;
    // The running machine's part and run at a machine time, for the display ("TUNNEL RUN 4").
    std::function<std::string(pc::Time)> describe;
};

struct LiveHost {
    Display& display;
    // The device's ring, which the caller feeds from the machine's sound (among the hooks'
    // sinks, through the output stage); nullptr: no audio device, the show plays in silence.
    LiveAudio* audio = nullptr;
    std::function<void(const std::string&)> note;  // a line for the terminal
    ShowGuide guide;
    // The hooks' sound chain hears each machine whole and is told here from which frame on it
    // is heard (its output stage then sounds after a seek as a straight run does); without
    // it, the frames before are not passed on.
    std::function<void(int64_t)> soundHeardFrom;
};

// The moment a seek key goes to from the moment being watched; nullopt when there is none: past
// the show's end, or a next run not known yet (while the course is incomplete).
enum class SeekKey { kBack, kForward, kPreviousRun, kNextRun, kRestart };
inline constexpr pc::Time kSeekStep = 10 * pc::kUnitsPerSecond;
std::optional<pc::Time> SeekTarget(SeekKey key, pc::Time watched, const ShowCourse& course);

pc::RunResult RunLive(const pc::MachineConfig& config, void (*entry)(), pc::RunHooks hooks,
                      const LiveHost& host, const LiveOptions& options);

}  // namespace host
