#pragma once
// A timeline of given event times for a clock tested on its own: each event raises one
// interrupt, and each dispatch records the clock's present as the handler sees it.
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/scheduler.h"

namespace test {

class FakeTimeline : public pc::Timeline {
  public:
    struct Dispatch {
        pc::Time time;
        bool inHandler;
        std::thread::id thread;
    };

    explicit FakeTimeline(std::vector<pc::Time> events = {}) : events_(std::move(events)) {
        std::sort(events_.begin(), events_.end());
    }
    void SetClock(pc::Scheduler* clock) { clock_ = clock; }
    // Another interrupt at the present (the host's work in a test).
    void Raise() { ++pending_; }

    pc::Time NextEvent() const override {
        return next_ < events_.size() ? events_[next_] : pc::kNever;
    }
    void RunEventsAt(pc::Time t) override {
        auto lock = clock_->LockDevices();
        for (; next_ < events_.size() && events_[next_] <= t; ++next_) {
            ran.push_back(t);
            ++pending_;
        }
    }
    bool DispatchInterrupt() override {
        if (pending_ == 0) return false;
        --pending_;
        handled.push_back({clock_->Now(), clock_->InHandler(), std::this_thread::get_id()});
        if (onDispatch) onDispatch();
        ++dispatched;
        return true;
    }
    void RenderSoundUntil(pc::Time t) override { soundUntil = t; }

    // Read by the test once the clock has stopped (or, in virtual time, at any moment).
    std::vector<pc::Time> ran;
    std::vector<Dispatch> handled;
    pc::Time soundUntil = -1;
    // Runs inside each dispatch, after it is recorded.
    std::function<void()> onDispatch;
    std::atomic<int> dispatched{0};

  private:
    pc::Scheduler* clock_ = nullptr;
    std::vector<pc::Time> events_;
    size_t next_ = 0;
    int pending_ = 0;
};

}  // namespace test
