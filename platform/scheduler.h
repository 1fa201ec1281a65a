#pragma once
// The machine's time behind one interface. A clock (a Scheduler) decides how machine time
// passes, who runs the machine's timed events and interrupt handlers, and what the program's
// waiting does:
//
// - VirtualClock (virtual_clock.h): time passes only where the program waits. Its operations
//   cost machine time (a port read kPortReadCost, a DOS or BIOS service kServiceCost), a
//   polling loop skips straight to the next moment at which its answer can change, and the
//   events and interrupts come in line, at their exact times, on the program's own thread.
// - RealClock (real_clock.h): the host's monotonic clock. A timer thread runs the events and
//   delivers the interrupts asynchronously, as on the real PC; a polling loop sleeps.
//
// The machine tells its clock of each operation of the program's main flow (Attention, Attend:
// what waits for the main flow runs between two operations), of what an operation costs
// (Charge) and of the program's waiting (Stall, PollUntil, WaitForInterrupt); the clock drives
// the machine through its Timeline. The devices see only the Clock of port_bus.h: the present,
// and Reschedule() when their next event moves. So another clock is a new Scheduler and
// touches no device. Where the program waits for time to pass, every clock first asks the
// host's PaceHook whether the machine may go on (a browser's host holds a machine that runs
// ahead of its sound there; a checkpoint of the run can be taken there).
//
// The clocks are the only code of the machine that owns threads and locks.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/port_bus.h"
#include "platform/time.h"

namespace pc {

// What the program's operations cost in virtual time.
inline constexpr Time kPortReadCost = kMicrosecond;
inline constexpr Time kServiceCost = 10 * kMicrosecond;  // a DOS or BIOS service call

// What a clock drives: the machine's timed events and the dispatch of its interrupts.
class Timeline {
  public:
    virtual ~Timeline() = default;
    // The earliest machine time at which an event is due, or kNever. The caller holds the
    // devices' lock.
    virtual Time NextEvent() const = 0;
    // Runs the events due at or before t, in time order: the timer's periods, the scripted
    // keys, the captures and the retraces' scan-outs.
    virtual void RunEventsAt(Time t) = 0;
    // Acknowledges and dispatches the interrupt the controller would deliver now; false when
    // there is none.
    virtual bool DispatchInterrupt() = 0;
    // Brings the sound up to t (the real clock does so between retraces too).
    virtual void RenderSoundUntil(Time t) = 0;
};

// Where the program waits for time to pass (it polls a port, or reads the tick count in a busy
// wait), the host may hold it: a host that runs the machine in virtual time ahead of its sound,
// by a bounded amount, waits here until the sound has caught up. Called in the program's main
// flow only, never in an interrupt handler, with the machine time at which the program waits.
// Keys the host presses here reach the program at that very machine time.
class PaceHook {
  public:
    virtual ~PaceHook() = default;
    virtual void Pace(Time now) = 0;
};

// Work the host hands the machine from its own threads (a key pressed). The clock runs it at
// the current machine time, with the devices locked: between two of the program's operations
// in virtual time, on the timer thread in real time.
class HostInbox {
  public:
    void Post(std::function<void()> work);
    bool Pending() const { return pending_.load(std::memory_order_acquire); }
    void RunAll();

  private:
    std::mutex mutex_;
    std::vector<std::function<void()>> work_;
    std::atomic<bool> pending_{false};
};

class Scheduler : public Clock {
  public:
    Scheduler(Timeline& timeline, HostInbox& inbox) : timeline_(timeline), inbox_(inbox) {}
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // --- any thread ---------------------------------------------------------------------------
    virtual bool RealTime() const = 0;
    // The inbox has work for the machine.
    virtual void Notify() = 0;
    // Freezes the machine: clock, interrupts and sound stop until resumed (real time).
    virtual void SetPaused(bool /*paused*/) {}
    virtual bool Paused() const { return false; }

    // --- the machine's threads ----------------------------------------------------------------
    // This thread runs an interrupt handler of this clock's machine (in real time: it is the
    // timer thread).
    bool InHandler() const { return handlerOf_ == this; }
    // The devices' state is shared with the timer thread in real time: locked there.
    std::unique_lock<std::mutex> LockDevices() const {
        return devices_ ? std::unique_lock<std::mutex>(*devices_) : std::unique_lock<std::mutex>();
    }
    // Keeps interrupt handlers out while the program changes what they use (the vector table).
    virtual std::unique_lock<std::mutex> ExcludeHandlers() = 0;

    // --- the program's main flow --------------------------------------------------------------
    // Something waits for the main flow between two of its operations; Attend runs it (and
    // throws the MachineFault of a handler on the timer thread).
    bool Attention() const { return attention_.load(std::memory_order_relaxed); }
    virtual void Attend() = 0;
    // Raises Attention once machine time reaches t (kNever: not at all).
    virtual void SetAlarm(Time t) = 0;
    // An operation's cost: time passes (virtual time) or, inside a handler on the timer
    // thread, the handler's own moment moves on, so that what it does lands on the same
    // samples in both clocks.
    virtual void Charge(Time cost) = 0;
    // The program is busy for `duration` (a slow PC's drawing).
    virtual void Stall(Time duration) = 0;
    // The program polls a port whose answer can next change at `change`: after the pace hook,
    // time passes until then (or until the next event, virtual time), so that the read after
    // it, costing kPortReadCost, sees the change.
    void PollUntil(Time change) {
        Pace();
        Poll(change);
    }
    // A busy wait on a count that only an interrupt changes: after the pace hook, until the
    // next interrupt.
    void WaitForInterrupt() {
        Pace();
        AwaitInterrupt();
    }
    void SetPaceHook(PaceHook* hook) { pace_ = hook; }
    PaceHook* Pacer() const { return pace_; }
    // Before the program reads a device: the events up to the present have run, and the read
    // answers for that moment.
    virtual void CatchUp() = 0;
    // The processor's interrupt flag.
    virtual void Cli() = 0;
    virtual void Sti() = 0;
    virtual bool Masked() const = 0;

    // --- the end ------------------------------------------------------------------------------
    // No more events or interrupts; the machine is the main flow's alone afterwards.
    virtual void Stop() {}
    // The MachineFault of a handler on the timer thread, if there was one.
    virtual std::string Fault() const { return {}; }

  protected:
    // Marks this thread as running a handler of this clock, for as long as it lives.
    class HandlerScope {
      public:
        explicit HandlerScope(const Scheduler* clock) : outer_(handlerOf_) { handlerOf_ = clock; }
        ~HandlerScope() { handlerOf_ = outer_; }
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;

      private:
        const Scheduler* outer_;
    };

    // The waits themselves.
    virtual void Poll(Time change) = 0;
    virtual void AwaitInterrupt() = 0;
    // Runs at once what the host posted from within its pace hook (virtual time; the real
    // clock's timer thread takes it anyway).
    virtual void TakeHostWork() {}

    void RaiseAttention() { attention_.store(true, std::memory_order_release); }
    bool TakeAttention() { return attention_.exchange(false, std::memory_order_acquire); }

    Timeline& timeline_;
    HostInbox& inbox_;
    std::mutex* devices_ = nullptr;  // set by a clock with a thread of its own

  private:
    void Pace() {
        if (!pace_) return;
        pace_->Pace(Now());
        TakeHostWork();
    }

    static inline thread_local const Scheduler* handlerOf_ = nullptr;
    PaceHook* pace_ = nullptr;
    std::atomic<bool> attention_{false};
};

}  // namespace pc
