#include "platform/machine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

namespace pc {

namespace {

constexpr Time kServiceCost = 10 * kMicrosecond;  // one DOS or BIOS service call
constexpr Time kRealTimeFlushPeriod = 2 * kMillisecond;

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

thread_local const Machine* tlTimerMachine = nullptr;  // set on a machine's timer thread
thread_local Time tlEventTime = -1;                    // the event being handled there

}  // namespace

// --- construction ------------------------------------------------------------------------------

Machine::Machine(MachineConfig config)
    : config_(std::move(config)),
      pit_(*this),
      keyboard_(pic_),
      vga_(*this),
      console_(memory_),
      bios_(*this),
      dos_(*this, config_) {
    mainThread_ = std::this_thread::get_id();
    bus_.Attach(0x20, 0x21, &pic_);
    bus_.Attach(0x40, 0x43, &pit_);
    bus_.Attach(0x60, 0x61, &keyboard_);
    bus_.Attach(0x3C0, 0x3DF, &vga_);
    bios_.Install(config_.clockStart.value_or(kDefaultClockStart));
    dos_.Install();
    keys_ = config_.keys;
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.time < b.time; });
    // The clock is real from the start; the timer thread begins with the program's first
    // operation, once the host has attached its sinks and sound source.
    if (config_.realTime) {
        hostOrigin_ns_ = HostNanoseconds();
        realTime_.store(true, std::memory_order_release);
    }
}

Machine::~Machine() {
    {
        std::lock_guard lock(wakeMutex_);
        stopTimer_ = true;
    }
    wake_.notify_all();
    if (timer_.joinable()) timer_.join();
    if (mainHoldsGate_) gate_.unlock();
}

FarPtr Machine::AllocateProgramData(uint16_t bytes) {
    const FarPtr where{programDataNext_, layout::kProgramSeg};
    programDataNext_ = uint16_t(programDataNext_ + ((bytes + 15) & ~15));
    return where;
}

void Machine::Log(std::string text) {
    log_.push_back({Now(), std::move(text)});
}

// --- time --------------------------------------------------------------------------------------

Time Machine::Now() const {
    if (!realTime_.load(std::memory_order_acquire)) return now_;
    if (tlTimerMachine == this && tlEventTime >= 0) return tlEventTime;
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

bool Machine::InHandler() const {
    if (realTime_.load(std::memory_order_acquire)) return tlTimerMachine == this;
    return handlerDepth_ > 0;
}

std::unique_lock<std::mutex> Machine::LockDevices() const {
    if (realTime_.load(std::memory_order_acquire)) return std::unique_lock(busMutex_);
    return {};
}

void Machine::Spend(Time dt) {
    if (!realTime_) AdvanceTo(now_ + dt);
}

void Machine::ChargeService() {
    NoteOp(Op::kOther);
    Spend(kServiceCost);
}

void Machine::NoteOp(Op op, uint16_t port) {
    if (InHandler()) return;
    lastOp_ = op;
    lastPort_ = port;
    // The switch from virtual to real time happens in the program's main flow, between two of
    // its operations, never inside an interrupt handler.
    if (!realTime_ && config_.switchToRealTimeAt >= 0 && now_ >= config_.switchToRealTimeAt) {
        SwitchToRealTime();
    } else if (realTime_ && !timerStarted_) {
        StartTimerThread();
    }
}

void Machine::NoteCounterRead() {
    if (InHandler()) return;
    const bool busyWait = lastOp_ == Op::kCounterRead;
    NoteOp(Op::kCounterRead);
    if (!busyWait) return;
    if (realTime_) {
        WaitForInterrupt();
    } else {
        AdvanceTo(NextEventTime());
    }
}

Time Machine::NextEventTime() const {
    Time next = pit_.NextIrq();
    next = std::min(next, Vga::RetraceStart(nextRetrace_));
    if (nextKey_ < keys_.size()) next = std::min(next, keys_[nextKey_].time);
    if (nextCapture_ < captures_.size()) next = std::min(next, captures_[nextCapture_]);
    return next;
}

void Machine::AdvanceTo(Time target) {
    for (;;) {
        const Time next = NextEventTime();
        if (next > target) break;
        if (next > now_) now_ = next;
        FireEventsAt(next);
    }
    if (target > now_) now_ = target;
}

void Machine::FireEventsAt(Time t) {
    std::vector<uint8_t> hostKeys;
    if (realTime_) {
        // PressKey adds to the list under the wake lock, from the host's thread.
        std::lock_guard wake(wakeMutex_);
        hostKeys.swap(hostKeys_);
    }
    {
        auto lock = LockDevices();
        while (pit_.NextIrq() <= t) {
            pit_.Fire();
            pic_.Raise(0);
        }
        while (nextKey_ < keys_.size() && keys_[nextKey_].time <= t) {
            keyboard_.Push(keys_[nextKey_++].scanCode);
        }
        for (uint8_t code : hostKeys) keyboard_.Push(code);
    }
    while (nextCapture_ < captures_.size() && captures_[nextCapture_] <= t) {
        Snapshot(captures_[nextCapture_++], -1);
    }
    while (Vga::RetraceStart(nextRetrace_) <= t) {
        const int64_t n = nextRetrace_++;
        if (vga_.Mode() == 0x13) Snapshot(Vga::RetraceStart(n), n);
        if (audio_.HasSinks()) {
            auto lock = LockDevices();
            if (audioSource_) {
                audioSource_->RenderUntil(Vga::RetraceStart(n));
            } else {
                audio_.PushSilenceUntil(SampleAtOrAfter(Vga::RetraceStart(n)));
            }
        }
        if (realTime_) {
            {
                std::lock_guard wake(wakeMutex_);
                retracesScanned_ = nextRetrace_;
            }
            interruptDone_.notify_all();
        }
    }
    TryDeliverInterrupts();
}

void Machine::TryDeliverInterrupts() {
    if (realTime_) {
        std::lock_guard gate(gate_);
        for (;;) {
            int irq;
            {
                auto lock = LockDevices();
                irq = pic_.Deliverable();
            }
            if (irq < 0) break;
            DeliverIrq(irq);
        }
        return;
    }
    if (!interruptsEnabled_ || handlerDepth_ > 0) return;
    for (int irq; (irq = pic_.Deliverable()) >= 0;) DeliverIrq(irq);
}

void Machine::DeliverIrq(int irq) {
    uint8_t vector;
    {
        auto lock = LockDevices();
        vector = pic_.Acknowledge(irq);
    }
    // In real time the interrupt flag belongs to the program's thread: the gate stands for it.
    const bool enabled = !realTime_ && interruptsEnabled_;
    if (!realTime_) {
        interruptsEnabled_ = false;
        ++handlerDepth_;
    }
    Regs regs;
    try {
        Interrupt(vector, regs);
    } catch (...) {
        if (!realTime_) {
            --handlerDepth_;
            interruptsEnabled_ = enabled;
        }
        throw;
    }
    if (!realTime_) {
        --handlerDepth_;
        interruptsEnabled_ = enabled;
    }
    {
        std::lock_guard lock(wakeMutex_);
        ++interruptsDelivered_;
    }
    interruptDone_.notify_all();
}

void Machine::WaitUntil(Time target) {
    std::unique_lock lock(wakeMutex_);
    while (!stopTimer_) {
        if (!paused_ && Now() >= target) return;
        if (paused_) {
            wake_.wait(lock);
            continue;
        }
        const auto deadline = std::chrono::steady_clock::time_point(
            std::chrono::nanoseconds(hostOrigin_ns_.load() + TimeToNanoseconds(target)));
        wake_.wait_until(lock, deadline);
    }
}

void Machine::AwaitScanOut(Time t) {
    // The timer thread wakes a little after a retrace begins, and so may the program: without
    // this wait the program could upload its next colours and picture before the scan-out.
    std::unique_lock lock(wakeMutex_);
    interruptDone_.wait(lock,
                        [&] { return stopTimer_ || Vga::RetraceStart(retracesScanned_) > t; });
}

void Machine::WaitForInterrupt() {
    std::unique_lock lock(wakeMutex_);
    const uint64_t seen = interruptsDelivered_;
    interruptDone_.wait_for(lock, std::chrono::milliseconds(100),
                            [&] { return interruptsDelivered_ != seen || stopTimer_; });
}

void Machine::SetPaused(bool paused) {
    if (!realTime_) return;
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

void Machine::SwitchToRealTime() {
    if (realTime_) return;
    const Time start = now_;
    hostOrigin_ns_ = HostNanoseconds() - TimeToNanoseconds(start);
    // The program's masked interrupts carry over as the held gate.
    if (!interruptsEnabled_) {
        gate_.lock();
        mainHoldsGate_ = true;
    }
    retracesScanned_ = nextRetrace_;
    realTime_.store(true, std::memory_order_release);
    StartTimerThread();
}

void Machine::StartTimerThread() {
    timerStarted_ = true;
    timer_ = std::thread([this] { TimerThread(); });
}

void Machine::TimerThread() {
    tlTimerMachine = this;
    std::unique_lock lock(wakeMutex_);
    Time nextFlush = Now();
    while (!stopTimer_) {
        if (paused_) {
            wake_.wait(lock);
            continue;
        }
        Time next;
        {
            auto bus = LockDevices();
            next = NextEventTime();
        }
        if (!hostKeys_.empty()) next = std::min(next, Now());
        next = std::min(next, nextFlush);
        if (Now() < next) {
            const auto deadline = std::chrono::steady_clock::time_point(
                std::chrono::nanoseconds(hostOrigin_ns_.load() + TimeToNanoseconds(next)));
            wake_.wait_until(lock, deadline);
            continue;
        }
        lock.unlock();
        tlEventTime = next;
        try {
            FireEventsAt(next);
            if (next >= nextFlush) {
                auto bus = LockDevices();
                if (audioSource_) {
                    audioSource_->RenderUntil(next);
                } else if (audio_.HasSinks()) {
                    audio_.PushSilenceUntil(SampleAtOrAfter(next));
                }
                nextFlush = next + kRealTimeFlushPeriod;
            }
        } catch (const MachineFault& fault) {
            if (!faulted_) {
                fault_ = fault.what();
                faulted_.store(true, std::memory_order_release);
            }
        }
        tlEventTime = -1;
        lock.lock();
    }
    tlTimerMachine = nullptr;
}

// --- the processor -------------------------------------------------------------------------------

void Machine::ChargePortRead(uint16_t port) {
    if (realTime_) {
        // An interrupt handler's reads take machine time in real time as they do in virtual
        // time, so what it does to the devices (the sound card's voices) lands on the same
        // samples in both.
        if (tlTimerMachine == this && tlEventTime >= 0) tlEventTime += kMicrosecond;
        return;
    }
    AdvanceTo(now_ + kMicrosecond);
    (void)port;
}

uint8_t Machine::In8(uint16_t port) {
    if (faulted_.load(std::memory_order_acquire)) throw MachineFault(fault_);
    if (InHandler()) {
        ChargePortRead(port);
        auto lock = LockDevices();
        return bus_.In8(port);
    }
    const bool polling = lastOp_ == Op::kPortRead && lastPort_ == port;
    if (!polling && port == 0x3DA && config_.frameCost > 0) {
        // The first look at the retrace bit ends the frame's drawing: charge its cost here.
        if (realTime_) {
            WaitUntil(Now() + config_.frameCost);
        } else {
            AdvanceTo(now_ + config_.frameCost);
        }
    }
    Time lookedAt = -1;  // real time: the moment the program's polling saw the change
    if (polling) {
        // Nothing but time can change what this port answers: let it pass until it can.
        Time change;
        {
            auto lock = LockDevices();
            change = bus_.At(port)->NextChange(port, Now());
        }
        if (change != Device::kNever) {
            if (realTime_) {
                // A polling processor sees the change as it happens; the host wakes up a little
                // later, and the retrace bit is set for less than half a millisecond.
                WaitUntil(change);
                lookedAt = change;
            } else {
                AdvanceTo(std::max(now_, std::min(change, NextEventTime()) - kMicrosecond));
            }
        }
    }
    NoteOp(Op::kPortRead, port);
    ChargePortRead(port);
    if (realTime_ && port == 0x3DA && !mainHoldsGate_) {
        // The answer is for the moment the program looked, however long the scan-out took
        // (with interrupts masked the timer thread may be waiting at the gate: no wait then).
        const Time t = lookedAt >= 0 ? lookedAt : Now();
        AwaitScanOut(t);
        return Vga::StatusAt(t);
    }
    auto lock = LockDevices();
    return bus_.In8(port);
}

uint16_t Machine::In16(uint16_t port) {
    NoteOp(Op::kOther);
    ChargePortRead(port);
    auto lock = LockDevices();
    return bus_.In16(port);
}

void Machine::Out8(uint16_t port, uint8_t value) {
    if (!realTime_.load(std::memory_order_relaxed)) {
        // Virtual time: one thread, nothing to lock (a palette upload is 768 of these).
        NoteOp(Op::kOther);
        bus_.Out8(port, value);
        return;
    }
    NoteOp(Op::kOther);
    {
        auto lock = LockDevices();
        bus_.Out8(port, value);
    }
    if (realTime_ && (port == 0x40 || port == 0x43)) {
        // A new timer rate: the timer thread must look at its schedule again.
        { std::lock_guard wake(wakeMutex_); }
        wake_.notify_all();
    }
}

void Machine::OutString(uint16_t port, const uint8_t* bytes, size_t count) {
    NoteOp(Op::kOther);
    auto lock = LockDevices();
    bus_.OutString(port, bytes, count);
}

void Machine::Out16(uint16_t port, uint16_t value) {
    NoteOp(Op::kOther);
    auto lock = LockDevices();
    bus_.Out16(port, value);
}

void Machine::Cli() {
    if (InHandler()) return;  // handlers already run with interrupts masked
    NoteOp(Op::kOther);
    if (realTime_ && !mainHoldsGate_) {
        gate_.lock();
        mainHoldsGate_ = true;
    }
    interruptsEnabled_ = false;
}

void Machine::Sti() {
    if (InHandler()) return;
    NoteOp(Op::kOther);
    interruptsEnabled_ = true;
    if (realTime_) {
        if (mainHoldsGate_) {
            mainHoldsGate_ = false;
            gate_.unlock();
        }
        wake_.notify_all();
        return;
    }
    TryDeliverInterrupts();
}

void Machine::CallFar(FarPtr target, Regs& regs) {
    NoteOp(Op::kOther);
    if (const CodeSpace::Entry* entry = code_.Find(target)) return entry->fn(regs, entry->context);
    char text[80];
    std::snprintf(text, sizeof text, "far call to %04X:%04X, where there is no code",
                  target.segment, target.offset);
    throw MachineFault(text);
}

void Machine::Interrupt(uint8_t vector, Regs& regs) {
    const FarPtr target = memory_.ReadFar(0, uint16_t(4 * vector));
    if (const CodeSpace::Entry* entry = code_.Find(target)) {
        if (entry->handler) return entry->handler();
        return entry->fn(regs, entry->context);
    }
    char text[80];
    std::snprintf(text, sizeof text, "INT %02Xh jumps to %04X:%04X, where there is no code", vector,
                  target.segment, target.offset);
    throw MachineFault(text);
}

// --- services for the BIOS and DOS --------------------------------------------------------------

std::unique_lock<std::mutex> Machine::ExcludeHandlers() {
    // The timer thread reads the vector table when it dispatches.
    if (realTime_ && !mainHoldsGate_ && !InHandler()) return std::unique_lock(gate_);
    return {};
}

// --- host side -----------------------------------------------------------------------------------

void Machine::CaptureAt(Time t) {
    captures_.insert(std::upper_bound(captures_.begin() + long(nextCapture_), captures_.end(), t),
                     t);
}

void Machine::PressKey(uint8_t scanCode) {
    if (!realTime_) {
        keyboard_.Push(scanCode);
        TryDeliverInterrupts();
        return;
    }
    {
        std::lock_guard lock(wakeMutex_);
        hostKeys_.push_back(scanCode);
    }
    wake_.notify_all();
}

void Machine::Snapshot(Time t, int64_t retrace) {
    if (frames_.Empty()) return;
    if (!snapshot_) snapshot_ = std::make_unique<FrameSnapshot>();
    snapshot_->time = t;
    snapshot_->retrace = retrace;
    {
        auto lock = LockDevices();
        vga_.ScanOut(memory_.Segment(layout::kVgaSeg), *snapshot_);
    }
    frames_.Frame(*snapshot_);
}

void Machine::FlushAudio() {
    auto lock = LockDevices();
    const Time t = Now();
    if (audioSource_) {
        audioSource_->RenderUntil(t);
    } else if (audio_.HasSinks()) {
        audio_.PushSilenceUntil(SampleAtOrAfter(t));
    }
}

void Machine::Finish(int exitCode) {
    {
        std::lock_guard lock(wakeMutex_);
        stopTimer_ = true;
    }
    wake_.notify_all();
    interruptDone_.notify_all();
    if (timer_.joinable()) timer_.join();
    FlushAudio();
    frames_.Finish();
    audio_.Finish();
    observers_.Finished(exitCode, fault_);
}

}  // namespace pc
