#include "platform/machine.h"

#include <algorithm>
#include <cstdio>

#include "platform/real_clock.h"

namespace pc {

Machine::Machine(MachineConfig config)
    : config_(std::move(config)),
      pit_(*this, pic_),
      keyboard_(pic_, config_.keys),
      vga_(*this),
      console_(memory_),
      bios_(*this),
      dos_(*this, config_),
      virtual_(static_cast<Timeline&>(*this), inbox_),
      sched_(&virtual_) {
    pic_.Attach(bus_);
    pit_.Attach(bus_);
    keyboard_.Attach(bus_);
    vga_.Attach(bus_);
    bios_.Install(config_.clockStart.value_or(kDefaultClockStart));
    dos_.Install();
    // The clock is real from the start (its timer thread begins with the program's first
    // operation, once the host has attached its sinks and sound source), or from a time on.
    if (config_.realTime) {
        real_ = std::make_unique<RealClock>(static_cast<Timeline&>(*this), inbox_, 0, false);
        sched_.store(real_.get(), std::memory_order_release);
    } else if (config_.switchToRealTimeAt >= 0) {
        AtMainFlow(config_.switchToRealTimeAt, [](Machine& m) { m.SwitchToRealTime(); });
    }
}

Machine::~Machine() {
    if (real_) real_->Stop();
}

FarPtr Machine::AllocateProgramData(uint16_t bytes) {
    const FarPtr where{programDataNext_, layout::kProgramSeg};
    programDataNext_ = uint16_t(programDataNext_ + ((bytes + 15) & ~15));
    return where;
}

void Machine::Log(std::string text) {
    log_.push_back({Now(), std::move(text)});
}

// --- the main flow -------------------------------------------------------------------------------

void Machine::ChargeService() {
    Operation(Op::kOther);
    Sched().Charge(kServiceCost);
}

void Machine::NoteCounterRead() {
    if (Sched().InHandler()) return;
    const bool busyWait = lastOp_ == Op::kCounterRead;
    Operation(Op::kCounterRead);
    if (busyWait) Sched().WaitForInterrupt();
}

void Machine::AtMainFlow(Time t, MainFlowHook hook) {
    const auto at = std::upper_bound(hooks_.begin(), hooks_.end(), t,
                                     [](Time time, const Hook& h) { return time < h.time; });
    hooks_.insert(at, Hook{t, std::move(hook)});
    Sched().SetAlarm(hooks_.front().time);
}

void Machine::Attend() {
    // The clock's own business first, then the hooks that are due; a hook may change the
    // clock, whose business then comes next.
    while (Sched().Attention()) {
        Sched().Attend();
        while (!hooks_.empty() && hooks_.front().time <= Now()) {
            const MainFlowHook hook = std::move(hooks_.front().run);
            hooks_.erase(hooks_.begin());
            hook(*this);
        }
        Sched().SetAlarm(hooks_.empty() ? kNever : hooks_.front().time);
    }
}

void Machine::SwitchToRealTime() {
    if (real_) return;
    real_ = std::make_unique<RealClock>(static_cast<Timeline&>(*this), inbox_, virtual_.Now(),
                                        virtual_.Masked());
    real_->SetPaceHook(virtual_.Pacer());
    sched_.store(real_.get(), std::memory_order_release);
}

// --- the processor -------------------------------------------------------------------------------

uint8_t Machine::In8(uint16_t port) {
    if (Sched().InHandler()) {
        Sched().Charge(kPortReadCost);
        auto lock = LockDevices();
        return bus_.In8(port);
    }
    const bool polling = lastOp_ == Op::kPortRead && lastPort_ == port;
    Operation(Op::kPortRead, port);
    if (polling || config_.frameCost > 0) AwaitPort(port, polling);
    Scheduler& clock = Sched();
    clock.Charge(kPortReadCost);
    clock.CatchUp();
    auto lock = clock.LockDevices();
    return bus_.In8(port);
}

void Machine::AwaitPort(uint16_t port, bool polling) {
    Scheduler& clock = Sched();
    Time change;
    {
        auto lock = clock.LockDevices();
        change = bus_.At(port)->NextChange(port, clock.Now());
    }
    if (change == kNever) return;
    if (polling) {
        clock.PollUntil(change);
    } else {
        clock.Stall(config_.frameCost);
    }
}

uint16_t Machine::In16(uint16_t port) {
    Operation(Op::kOther);
    Scheduler& clock = Sched();
    clock.Charge(kPortReadCost);
    if (!clock.InHandler()) clock.CatchUp();
    auto lock = clock.LockDevices();
    return bus_.In16(port);
}

void Machine::Out8(uint16_t port, uint8_t value) {
    Operation(Op::kOther);
    auto lock = LockDevices();
    bus_.Out8(port, value);
}

void Machine::Out16(uint16_t port, uint16_t value) {
    Operation(Op::kOther);
    auto lock = LockDevices();
    bus_.Out16(port, value);
}

void Machine::OutString(uint16_t port, const uint8_t* bytes, size_t count) {
    Operation(Op::kOther);
    auto lock = LockDevices();
    bus_.OutString(port, bytes, count);
}

void Machine::Cli() {
    if (Sched().InHandler()) return;  // handlers already run with interrupts masked
    Operation(Op::kOther);
    Sched().Cli();
}

void Machine::Sti() {
    if (Sched().InHandler()) return;
    Operation(Op::kOther);
    Sched().Sti();
}

void Machine::CallFar(FarPtr target, Regs& regs) {
    Operation(Op::kOther);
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

// --- the timeline --------------------------------------------------------------------------------

Time Machine::NextEvent() const {
    const Time capture = nextCapture_ < captures_.size() ? captures_[nextCapture_] : kNever;
    return std::min(
        {pit_.NextIrq(), keyboard_.NextScripted(), capture, Vga::RetraceStart(nextRetrace_)});
}

void Machine::RunEventsAt(Time t) {
    {
        auto lock = LockDevices();
        pit_.RunUntil(t);
        keyboard_.RunScriptUntil(t);
    }
    while (nextCapture_ < captures_.size() && captures_[nextCapture_] <= t) {
        Snapshot(captures_[nextCapture_++], -1);
    }
    while (Vga::RetraceStart(nextRetrace_) <= t) Retrace(nextRetrace_++);
}

void Machine::Retrace(int64_t n) {
    // Each retrace scans out the frame buffer through the DAC, and the sound catches up.
    const Time t = Vga::RetraceStart(n);
    if (vga_.Mode() == 0x13) Snapshot(t, n);
    if (audio_.HasSinks()) RenderSoundUntil(t);
}

bool Machine::DispatchInterrupt() {
    uint8_t vector;
    {
        auto lock = LockDevices();
        const int irq = pic_.Deliverable();
        if (irq < 0) return false;
        vector = pic_.Acknowledge(irq);
    }
    Regs regs;
    Interrupt(vector, regs);
    return true;
}

void Machine::RenderSoundUntil(Time t) {
    auto lock = LockDevices();
    if (audioSource_) {
        audioSource_->RenderUntil(t);
    } else if (audio_.HasSinks()) {
        audio_.PushSilenceUntil(SampleAtOrAfter(t));
    }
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

// --- the host side -------------------------------------------------------------------------------

void Machine::CaptureAt(Time t) {
    captures_.insert(std::upper_bound(captures_.begin() + long(nextCapture_), captures_.end(), t),
                     t);
    Reschedule();
}

void Machine::SetPaceHook(PaceHook* hook) {
    virtual_.SetPaceHook(hook);
    if (real_) real_->SetPaceHook(hook);
}

void Machine::PressKey(uint8_t scanCode) {
    inbox_.Post([this, scanCode] { keyboard_.Push(scanCode); });
    Sched().Notify();
}

void Machine::Finish(int exitCode) {
    Sched().Stop();
    FlushAudio();
    frames_.Finish();
    audio_.Finish();
    observers_.Finished(exitCode, Sched().Fault());
}

}  // namespace pc
