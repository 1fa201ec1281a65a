#pragma once
// Real time: the host's monotonic clock drives the machine. A timer thread runs the machine's
// events at their times and delivers the interrupts asynchronously, as on the real PC, so a
// slow frame of the program never slows the music or the tick count; the program's polling
// loops sleep instead of spinning. The thread starts with the program's first operation (so
// the host may attach its sinks to a machine already in real time); pausing freezes the clock,
// the events and the sound.
//
// Interrupts masked by the program are a mutex, the gate: the program holds it from cli to
// sti, the timer thread while it delivers. A handler sees the moment of its event as the
// present, moved on by what its own operations cost; so does the program's read of a port it
// polled, at the moment the change came.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/scheduler.h"

namespace pc {

class RealClock final : public Scheduler {
  public:
    // Machine time `start` is now; `masked` carries over the program's interrupt flag (a switch
    // from virtual time).
    RealClock(Timeline& timeline, HostInbox& inbox, Time start, bool masked);
    ~RealClock() override;

    Time Now() const override;
    bool RealTime() const override { return true; }
    void Notify() override { Wake(); }
    void Reschedule() override;
    void SetPaused(bool paused) override;
    bool Paused() const override { return paused_.load(); }

    std::unique_lock<std::mutex> ExcludeHandlers() override;

    // Starts the timer thread (the first time), lets go of the moment a read was answered
    // for, and throws the MachineFault of a handler on the timer thread.
    void Attend() override;
    void SetAlarm(Time t) override;
    void Charge(Time cost) override;
    void Stall(Time duration) override { WaitUntil(HostTime() + duration); }
    // Waits until the timer thread has run the events up to the present, unless the program
    // masked interrupts (the timer thread may be waiting at the gate).
    void CatchUp() override;
    void Cli() override;
    void Sti() override;
    bool Masked() const override { return mainHoldsGate_; }

    void Stop() override;
    std::string Fault() const override;

  private:
    void Poll(Time change) override;
    void AwaitInterrupt() override;

    // The moment the present is held at on this thread: a handler's event, a read's answer.
    struct Pin {
        const RealClock* clock;
        Time time;
    };

    Time HostTime() const;
    int64_t HostDeadline_ns(Time t) const;
    void Hold(Time t);
    void WaitUntil(Time target);
    void Wake();
    void TimerThread();
    // One round of the timer thread at machine time t: the events due, the host's work, the
    // interrupts, and every kFlushPeriod the sound.
    void RunAt(Time t, Time& nextFlush);
    void DeliverInterrupts();

    static inline thread_local Pin pin_{nullptr, 0};

    std::mutex devicesMutex_;
    std::thread timer_;
    bool started_ = false;

    // The clock: machine time 0 on the host's clock, and the pause.
    std::atomic<int64_t> hostOrigin_ns_{0};
    std::atomic<int64_t> pausedMachine_ns_{-1};  // machine time of the pause; -1 running
    std::atomic<uint32_t> clockSeq_{0};          // odd while a pause or resume is written
    std::atomic<bool> paused_{false};

    // The gate: held while interrupts are masked or a handler runs.
    std::mutex gate_;
    bool mainHoldsGate_ = false;

    // The timer thread's schedule and what the program waits for, under wakeMutex_.
    std::mutex wakeMutex_;
    std::condition_variable wake_;           // the timer thread and the program's sleeps
    std::condition_variable eventsRun_;      // pendingFrom_ moved on
    std::condition_variable interruptDone_;  // delivered_ moved on
    std::atomic<bool> stop_{false};
    std::atomic<Time> alarm_{kNever};
    bool rescheduled_ = false;
    Time pendingFrom_ = 0;  // the earliest event the timer thread has not run yet
    uint64_t delivered_ = 0;

    std::string fault_;  // written by the timer thread before faulted_
    std::atomic<bool> faulted_{false};
};

}  // namespace pc
