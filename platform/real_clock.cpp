#include "platform/real_clock.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/faults.h"

namespace pc {

namespace {

// The sound is brought up to the present at least this often, retraces or not.
constexpr Time kFlushPeriod = 2 * kMillisecond;

int64_t HostNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Time NanosecondsToTime(int64_t ns) {
    return Time((__int128(ns) * kUnitsPerSecond) / 1'000'000'000);
}

int64_t TimeToNanoseconds(Time t) {
    return int64_t((__int128(t) * 1'000'000'000) / kUnitsPerSecond);
}

std::chrono::steady_clock::time_point Deadline(int64_t ns) {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

}  // namespace

RealClock::RealClock(Timeline& timeline, HostInbox& inbox, Time start, bool masked)
    : Scheduler(timeline, inbox) {
    devices_ = &devicesMutex_;
    hostOrigin_ns_ = HostNanoseconds() - TimeToNanoseconds(start);
    if (masked) {
        gate_.lock();
        mainHoldsGate_ = true;
    }
    RaiseAttention();  // the timer thread starts with the program's next operation
}

RealClock::~RealClock() {
    Stop();
}

// --- the clock -----------------------------------------------------------------------------------

Time RealClock::Now() const {
    return pin_.clock == this ? pin_.time : HostTime();
}

Time RealClock::HostTime() const {
    // While paused the clock stands at the machine time of the pause. A pause or a resume
    // changes the clock under an odd sequence count; a reading that overlaps one is taken
    // again, so no reader ever sees time go backwards.
    for (;;) {
        const uint32_t seq = clockSeq_.load();
        if (seq & 1) continue;
        const int64_t frozen = pausedMachine_ns_.load();
        const int64_t t = frozen >= 0 ? frozen : HostNanoseconds() - hostOrigin_ns_.load();
        if (clockSeq_.load() == seq) return NanosecondsToTime(t);
    }
}

int64_t RealClock::HostDeadline_ns(Time t) const {
    return hostOrigin_ns_.load() + TimeToNanoseconds(t);
}

void RealClock::SetPaused(bool paused) {
    {
        std::lock_guard lock(wakeMutex_);
        if (paused == paused_) return;
        clockSeq_.fetch_add(1);
        if (paused) {
            pausedMachine_ns_.store(HostNanoseconds() - hostOrigin_ns_.load());
        } else {
            hostOrigin_ns_.store(HostNanoseconds() - pausedMachine_ns_.load());
            pausedMachine_ns_.store(-1);
        }
        clockSeq_.fetch_add(1);
        paused_ = paused;
    }
    wake_.notify_all();
}

void RealClock::Hold(Time t) {
    pin_ = {this, t};
    RaiseAttention();  // let go of it at the program's next operation
}

// --- the program's main flow ---------------------------------------------------------------------

void RealClock::Attend() {
    TakeAttention();
    if (pin_.clock == this) pin_.clock = nullptr;
    if (faulted_.load(std::memory_order_acquire)) throw MachineFault(fault_);
    if (!started_) {
        started_ = true;
        timer_ = std::thread([this] { TimerThread(); });
    }
}

void RealClock::SetAlarm(Time t) {
    if (alarm_.exchange(t) == t) return;
    if (HostTime() >= t) RaiseAttention();
    Wake();
}

void RealClock::Charge(Time cost) {
    if (pin_.clock == this) pin_.time += cost;
}

void RealClock::Poll(Time change) {
    // A polling processor sees the change as it happens; the host wakes up a little later,
    // and the retrace bit is set for less than half a millisecond.
    WaitUntil(change);
    Hold(change - kPortReadCost);
}

void RealClock::WaitUntil(Time target) {
    std::unique_lock lock(wakeMutex_);
    while (!stop_) {
        if (paused_) {
            wake_.wait(lock);
            continue;
        }
        if (HostTime() >= target) return;
        wake_.wait_until(lock, Deadline(HostDeadline_ns(target)));
    }
}

void RealClock::AwaitInterrupt() {
    std::unique_lock lock(wakeMutex_);
    const uint64_t seen = delivered_;
    interruptDone_.wait_for(lock, std::chrono::milliseconds(100),
                            [&] { return delivered_ != seen || stop_; });
}

void RealClock::CatchUp() {
    // The timer thread wakes a little after an event is due, and so may the program: without
    // this wait it could read the retrace bit of a retrace not yet scanned out, and upload its
    // next colours and picture before the scan-out.
    if (!started_ || mainHoldsGate_) return;
    const Time t = Now();
    Hold(t);
    std::unique_lock lock(wakeMutex_);
    eventsRun_.wait(lock, [&] { return stop_ || pendingFrom_ > t; });
}

void RealClock::Cli() {
    if (mainHoldsGate_) return;
    gate_.lock();
    mainHoldsGate_ = true;
}

void RealClock::Sti() {
    if (mainHoldsGate_) {
        mainHoldsGate_ = false;
        gate_.unlock();
    }
    wake_.notify_all();
}

std::unique_lock<std::mutex> RealClock::ExcludeHandlers() {
    if (InHandler() || mainHoldsGate_) return {};
    return std::unique_lock(gate_);
}

// --- the timer thread ----------------------------------------------------------------------------

void RealClock::Wake() {
    { std::lock_guard lock(wakeMutex_); }
    wake_.notify_all();
}

void RealClock::Reschedule() {
    {
        std::lock_guard lock(wakeMutex_);
        rescheduled_ = true;
    }
    wake_.notify_all();
}

void RealClock::TimerThread() {
    const HandlerScope handler(this);
    Time nextFlush = HostTime();
    for (;;) {
        Time next;
        {
            auto devices = LockDevices();
            next = timeline_.NextEvent();
        }
        std::unique_lock lock(wakeMutex_);
        if (stop_) break;
        if (std::exchange(rescheduled_, false)) continue;  // it moved while it was read
        if (inbox_.Pending()) next = std::min(next, HostTime());
        if (pendingFrom_ != next) {
            pendingFrom_ = next;
            eventsRun_.notify_all();
        }
        if (paused_) {
            wake_.wait(lock);
            continue;
        }
        const Time now = HostTime();
        Time alarm = alarm_.load();
        if (alarm <= now && alarm_.compare_exchange_strong(alarm, kNever)) RaiseAttention();
        const Time at = std::min({next, nextFlush, alarm_.load()});
        if (now < at) {
            wake_.wait_until(lock, Deadline(HostDeadline_ns(at)));
            continue;
        }
        lock.unlock();
        RunAt(std::min(next, nextFlush), nextFlush);
    }
}

void RealClock::RunAt(Time t, Time& nextFlush) {
    pin_ = {this, t};
    try {
        timeline_.RunEventsAt(t);
        if (inbox_.Pending()) {
            auto devices = LockDevices();
            inbox_.RunAll();
        }
        DeliverInterrupts();
        if (t >= nextFlush) {
            timeline_.RenderSoundUntil(t);
            nextFlush = t + kFlushPeriod;
        }
    } catch (const MachineFault& fault) {
        if (!faulted_) {
            fault_ = fault.what();
            faulted_.store(true, std::memory_order_release);
            RaiseAttention();
        }
    }
    pin_.clock = nullptr;
}

void RealClock::DeliverInterrupts() {
    std::lock_guard gate(gate_);
    if (stop_) return;
    while (timeline_.DispatchInterrupt()) {
        {
            std::lock_guard lock(wakeMutex_);
            ++delivered_;
        }
        interruptDone_.notify_all();
    }
}

// --- the end -------------------------------------------------------------------------------------

void RealClock::Stop() {
    {
        std::lock_guard lock(wakeMutex_);
        stop_ = true;
    }
    wake_.notify_all();
    eventsRun_.notify_all();
    interruptDone_.notify_all();
    // The timer thread may be waiting at the gate to deliver: let it in, to find the end.
    if (mainHoldsGate_) {
        mainHoldsGate_ = false;
        gate_.unlock();
    }
    if (timer_.joinable()) timer_.join();
}

std::string RealClock::Fault() const {
    return faulted_.load(std::memory_order_acquire) ? fault_ : std::string();
}

}  // namespace pc
