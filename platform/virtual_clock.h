#pragma once
// Virtual time: the machine's time passes only where the program waits, so the same inputs
// give the same run on every machine, many times faster than real time. One thread: the
// events and the interrupts come in line, at their exact times, wherever time passes.
#include "platform/scheduler.h"

namespace pc {

class VirtualClock : public Scheduler {
  public:
    using Scheduler::Scheduler;

    Time Now() const override { return now_; }
    bool RealTime() const override { return false; }
    void Notify() override { RaiseAttention(); }

    std::unique_lock<std::mutex> ExcludeHandlers() override { return {}; }

    // The host's work, at the present.
    void Attend() override;
    void SetAlarm(Time t) override;
    void Charge(Time cost) override { AdvanceTo(now_ + cost); }
    void Stall(Time duration) override { AdvanceTo(now_ + duration); }
    // Every event up to the present has run already.
    void CatchUp() override {}
    void Cli() override { masked_ = true; }
    void Sti() override;
    bool Masked() const override { return masked_; }

  protected:
    // Skips to just before the change or the next event, whichever comes first: the read's
    // own cost then lands on it.
    void Poll(Time change) override;
    void AwaitInterrupt() override { AdvanceTo(timeline_.NextEvent()); }
    void TakeHostWork() override;
    // Moves the present to `target`, running the events due on the way and delivering their
    // interrupts.
    void AdvanceTo(Time target);

  private:
    // The interrupts the controller would deliver now, unless masked or inside a handler.
    void DeliverInterrupts();

    Time now_ = 0;
    Time alarm_ = kNever;
    bool masked_ = false;
};

}  // namespace pc
