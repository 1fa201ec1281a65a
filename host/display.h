#pragma once
// The window the show is watched in, as the host's loop sees it: open and close it, show a
// retrace snapshot, and take what the user does. One backend per file: SDL2 for people, a null
// one for tests.
#include <cstdint>
#include <string>

#include "host/osd.h"
#include "platform/vga.h"

namespace host {

struct WindowOptions {
    bool integerScaling = false;
    bool fullscreen = false;
    int width = 0, height = 0;  // points; 0 = chosen from the desktop
};

struct DisplayEvent {
    enum class Kind {
        kClose,             // the window was closed
        kKeys,              // PC scan codes for the machine's keyboard
        kToggleFullscreen,  // Alt+Enter
        kScreenshot,        // F12
        kPause,             // Pause, Space or P
        kStep,              // . : one VGA frame on while paused
        kVolumeUp,          // + (or =)
        kVolumeDown,        // -
        kMute,              // M
        kToggleInfo,        // Tab: time, part and pictures per second
        kToggleHelp,        // F1
        kSeekBack,          // Left: 10 s back
        kSeekForward,       // Right: 10 s on
        kPreviousRun,       // Page Up: the start of this run of a part, or the one before
        kNextRun,           // Page Down: the start of the next run
        kRestart,           // Home: the start of the show
        kRedraw,            // the window needs the picture again (resized, exposed)
        kWake,              // another thread has something for the loop
    } kind = Kind::kWake;
    uint8_t codes[4] = {};
    int count = 0;
};

class Display {
  public:
    virtual ~Display() = default;
    // The window appears (false, with a reason, when it cannot).
    virtual bool Open(const WindowOptions& options, std::string& error) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Draws the snapshot and presents it, in step with the display's refresh where it has one.
    virtual void Show(const pc::FrameSnapshot& frame) = 0;
    virtual void ToggleFullscreen() = 0;
    virtual void SetTitle(const std::string& /*title*/) {}
    // What the host draws over the picture from the next Show (or Redraw) on.
    virtual void SetOverlay(const Overlay& /*overlay*/) {}
    // The last picture again, with the overlay as it is now.
    virtual void Redraw() {}
    // Waits up to timeout_ms for the next event; false when none came.
    virtual bool WaitEvent(DisplayEvent& event, int timeout_ms) = 0;
    // From any thread: makes WaitEvent return with kWake.
    virtual void Wake() = 0;
};

}  // namespace host
