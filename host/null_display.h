#pragma once
// A display without a screen, for tests: keeps what it was asked to show and hands out the
// events a test queues.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "host/display.h"

namespace host {

class NullDisplay : public Display {
  public:
    struct Shown {
        int64_t retrace;
        pc::Time time;
        uint32_t firstPixels;  // the first four pixels, to tell frames apart
        std::chrono::steady_clock::time_point at;
    };

    bool Open(const WindowOptions& options, std::string& error) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    void Show(const pc::FrameSnapshot& frame) override;
    void ToggleFullscreen() override { ++fullscreenToggles; }
    bool WaitEvent(DisplayEvent& event, int timeout_ms) override;
    void Wake() override;
    void SetOverlay(const Overlay& o) override { overlay = o; }

    // From any thread.
    void Queue(const DisplayEvent& event);
    // Called with each frame shown, on the loop's thread (tests script events from here).
    std::function<void(const pc::FrameSnapshot&)> onShow;

    std::vector<Shown> shown;
    int opened = 0, closed = 0, fullscreenToggles = 0;
    WindowOptions options;
    Overlay overlay;  // the last one set

  private:
    bool open_ = false;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<DisplayEvent> events_;
    bool woken_ = false;
};

}  // namespace host
