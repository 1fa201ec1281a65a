#pragma once
// The retrace snapshots of a machine that runs in real time, on their way from the machine's
// timer thread to the window's thread: the last few are kept with their machine times, so the
// window can show the one that belongs to the moment being heard. Also follows the video mode
// (the window exists while the machine is in mode 13h) and wakes the window's thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/machine.h"

namespace host {

// The machine as the host's thread may use it: only while the run lasts.
class MachineLink {
  public:
    void Attach(pc::Machine* machine);
    void Detach();
    // Calls f(machine) under the link's lock; false when there is no machine (any more).
    template <typename F>
    bool With(F&& f) {
        std::lock_guard lock(mutex_);
        if (!machine_) return false;
        f(*machine_);
        return true;
    }

  private:
    std::mutex mutex_;
    pc::Machine* machine_ = nullptr;
};

class LiveFrames : public pc::FrameSink {
  public:
    // wake: called on the machine's threads when there is something new for the window.
    LiveFrames(MachineLink& link, std::function<void()> wake);

    void SetMachine(const pc::Machine* machine) { machine_ = machine; }

    void VideoMode(uint8_t mode, pc::Time time) override;
    void Frame(const pc::FrameSnapshot& frame) override;
    void Finish() override;

    uint8_t Mode() const { return mode_.load(); }
    // Another machine takes over (a seek, the show again): none of the old one's frames, and
    // text mode until it says otherwise.
    void Reset();
    // The real-time snapshots stored, ever (since the last reset).
    int64_t Count();

    struct Pick {
        bool fresh = false;     // out holds a frame newer than the one shown
        pc::Time nextDue = -1;  // machine time of the frame after it (known or expected)
    };
    // The latest snapshot at or before machine time t; copied into out when its retrace is not
    // `shownRetrace`.
    Pick Latest(pc::Time t, int64_t shownRetrace, pc::FrameSnapshot& out);

  private:
    static constexpr int kSlots = 8;  // more than the frames one audio latency spans
    MachineLink& link_;
    std::function<void()> wake_;
    const pc::Machine* machine_ = nullptr;
    std::atomic<uint8_t> mode_{0x03};
    std::mutex mutex_;
    std::array<pc::FrameSnapshot, kSlots> slots_;
    int64_t count_ = 0;  // snapshots stored, ever
};

}  // namespace host
