#include "host/null_display.h"

#include <cstring>

namespace host {

bool NullDisplay::Open(const WindowOptions& o, std::string&) {
    options = o;
    open_ = true;
    ++opened;
    return true;
}

void NullDisplay::Close() {
    if (!open_) return;
    open_ = false;
    ++closed;
}

void NullDisplay::Show(const pc::FrameSnapshot& frame) {
    uint32_t first;
    std::memcpy(&first, frame.pixels.data(), 4);
    shown.push_back({frame.retrace, frame.time, first, std::chrono::steady_clock::now()});
    if (onShow) onShow(frame);
}

bool NullDisplay::WaitEvent(DisplayEvent& event, int timeout_ms) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                 [&] { return woken_ || !events_.empty(); });
    if (!events_.empty()) {
        event = events_.front();
        events_.pop_front();
        return true;
    }
    if (woken_) {
        woken_ = false;
        event = DisplayEvent{};
        return true;
    }
    return false;
}

void NullDisplay::Wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    cv_.notify_all();
}

void NullDisplay::Queue(const DisplayEvent& event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    cv_.notify_all();
}

}  // namespace host
