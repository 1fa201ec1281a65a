#include "host/live_frames.h"

namespace host {

void MachineLink::Attach(pc::Machine* machine) {
    std::lock_guard lock(mutex_);
    machine_ = machine;
}

void MachineLink::Detach() {
    std::lock_guard lock(mutex_);
    machine_ = nullptr;
}

LiveFrames::LiveFrames(MachineLink& link, std::function<void()> wake)
    : link_(link), wake_(std::move(wake)) {}

void LiveFrames::VideoMode(uint8_t mode, pc::Time) {
    mode_.store(mode);
    if (mode != 0x13) {
        std::lock_guard lock(mutex_);
        count_ = 0;  // a new mode 13h starts with its own frames
    }
    if (wake_) wake_();
}

void LiveFrames::Frame(const pc::FrameSnapshot& frame) {
    // Captures at chosen times are not retraces; a machine still in virtual time runs ahead
    // unseen.
    if (frame.retrace < 0 || !machine_ || !machine_->RealTime()) return;
    {
        std::lock_guard lock(mutex_);
        slots_[size_t(count_ % kSlots)] = frame;
        ++count_;
    }
    if (wake_) wake_();
}

void LiveFrames::Reset() {
    std::lock_guard lock(mutex_);
    count_ = 0;
    mode_.store(0x03);
}

int64_t LiveFrames::Count() {
    std::lock_guard lock(mutex_);
    return count_;
}

void LiveFrames::Finish() {
    // The machine is about to go: the host's thread lets go of it first.
    link_.Detach();
    if (wake_) wake_();
}

LiveFrames::Pick LiveFrames::Latest(pc::Time t, int64_t shownRetrace, pc::FrameSnapshot& out) {
    std::lock_guard lock(mutex_);
    Pick pick;
    const pc::FrameSnapshot* best = nullptr;
    for (int64_t i = std::max<int64_t>(0, count_ - kSlots); i < count_; ++i) {
        const pc::FrameSnapshot& f = slots_[size_t(i % kSlots)];
        if (f.time <= t) {
            best = &f;
        } else if (pick.nextDue < 0) {
            pick.nextDue = f.time;
        }
    }
    if (pick.nextDue < 0) {
        // Not scanned out yet: the next retrace after the newest one.
        pick.nextDue = count_ > 0 ? slots_[size_t((count_ - 1) % kSlots)].time + pc::kVgaFrame
                                  : t + pc::kVgaFrame;
    }
    if (best && best->retrace != shownRetrace) {
        out = *best;
        pick.fresh = true;
    }
    return pick;
}

}  // namespace host
