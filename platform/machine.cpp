#include "platform/machine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

namespace pc {

namespace {

constexpr Time kServiceCost = 10 * kMicrosecond;  // one DOS or BIOS service call
constexpr Time kFileByteCost = kMicrosecond;      // reading the disk at about 1 MB/s
constexpr Time kRealTimeFlushPeriod = 2 * kMillisecond;

// Where the BIOS keeps its handlers, as on the IBM PC.
constexpr FarPtr kBiosTimer{0xFEA5, layout::kBiosSeg};
constexpr FarPtr kBiosKeyboard{0xE987, layout::kBiosSeg};
constexpr FarPtr kBiosIret{0xFF53, layout::kBiosSeg};
constexpr FarPtr kBiosVideo{0xF065, layout::kBiosSeg};
constexpr FarPtr kDosEntry{0x0000, layout::kDosCodeSeg};
constexpr FarPtr kMultiplexEntry{0x0010, layout::kDosCodeSeg};

// Timer ticks of the BIOS clock since midnight: 1,193,182 / 65,536 per second.
uint32_t BiosTicksFor(const TimeOfDay& t) {
    const double seconds = t.hours * 3600.0 + t.minutes * 60.0 + t.seconds + t.hundredths / 100.0;
    return uint32_t(seconds * 1193182.0 / 65536.0);
}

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

// --- audio out ---------------------------------------------------------------------------------

void AudioOut::Push(const int16_t* stereo, size_t frames) {
    for (AudioSink* sink : sinks_) sink->Samples(done_, stereo, frames);
    done_ += int64_t(frames);
}

void AudioOut::PushSilenceUntil(int64_t sample) {
    static const std::vector<int16_t> silence(2 * 4096, 0);
    while (done_ < sample) Push(silence.data(), size_t(std::min<int64_t>(sample - done_, 4096)));
}

void AudioOut::Finish() {
    for (AudioSink* sink : sinks_) sink->Finish();
}

// --- construction ------------------------------------------------------------------------------

Machine::Machine(MachineConfig config)
    : config_(std::move(config)),
      pit_(*this),
      keyboard_(pic_),
      vga_(*this),
      console_(memory_),
      dosMemory_(layout::kArenaSeg, layout::kArenaEndSeg, config_.freeParagraphs),
      files_(memory_, config_.currentDirectory),
      xms_(config_.xms, memory_) {
    mainThread_ = std::this_thread::get_id();
    nextCodeOffset_[layout::kProgramSeg] = 0x8000;  // the program's data lies below
    bus_.Attach(0x20, 0x21, &pic_);
    bus_.Attach(0x40, 0x43, &pit_);
    bus_.Attach(0x60, 0x61, &keyboard_);
    bus_.Attach(0x3C0, 0x3DF, &vga_);
    vga_.SetMode(0x03);
    InstallBios();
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

void Machine::InstallBios() {
    static constexpr CodeFn kIret = [](Regs&, void*) {};
    for (int v = 0; v < 256; ++v) memory_.WriteFar(0, uint16_t(4 * v), kBiosIret);
    code_.push_back({LinearAddress(kBiosIret), kIret, nullptr});

    // INT 8, the BIOS timer: count the tick, call the user hook INT 1Ch, end the interrupt.
    code_.push_back({LinearAddress(kBiosTimer),
                     [](Regs&, void* m) {
                         auto& machine = *static_cast<Machine*>(m);
                         Memory& mem = machine.Mem();
                         uint32_t ticks = mem.Read32(layout::kBiosDataSeg, layout::kBiosTickOffset);
                         if (++ticks >= 0x1800B0) {  // midnight
                             ticks = 0;
                             mem.Write8(layout::kBiosDataSeg, 0x70, 1);
                         }
                         mem.Write32(layout::kBiosDataSeg, layout::kBiosTickOffset, ticks);
                         Regs r;
                         machine.Interrupt(0x1C, r);
                         machine.Out8(0x20, 0x20);
                     },
                     this});
    memory_.WriteFar(0, 4 * 0x08, kBiosTimer);

    // INT 9, the BIOS keyboard handler: take the scan code and acknowledge it. The BIOS key
    // buffer is not modelled: no program here reads keys through the BIOS.
    code_.push_back({LinearAddress(kBiosKeyboard),
                     [](Regs&, void* m) {
                         auto& machine = *static_cast<Machine*>(m);
                         machine.In8(0x60);
                         const uint8_t b = machine.In8(0x61);
                         machine.Out8(0x61, b | 0x80);
                         machine.Out8(0x61, b);
                         machine.Out8(0x20, 0x20);
                     },
                     this});
    memory_.WriteFar(0, 4 * 0x09, kBiosKeyboard);

    // The services the program calls directly still have their vectors, as on the PC.
    code_.push_back({LinearAddress(kBiosVideo), kIret, nullptr});
    memory_.WriteFar(0, 4 * 0x10, kBiosVideo);
    code_.push_back({LinearAddress(kDosEntry), kIret, nullptr});
    memory_.WriteFar(0, 4 * 0x21, kDosEntry);
    code_.push_back({LinearAddress(kMultiplexEntry), kIret, nullptr});
    memory_.WriteFar(0, 4 * 0x2F, kMultiplexEntry);

    if (xms_.Present()) {
        xmsEntry_ = DefineCode(
            layout::kXmsDriverSeg,
            [](Regs& r, void* m) {
                auto& machine = *static_cast<Machine*>(m);
                const bool release = r.ah() == 0x0A;
                const uint16_t handle = r.dx;
                machine.Xms().Call(r);
                if (release && r.ax == 1) {
                    machine.freeLog_.push_back({FreeEvent::Kind::kXms, handle});
                }
            },
            this);
    }

    const TimeOfDay start = config_.clockStart.value_or(TimeOfDay{21, 0, 0, 0});
    memory_.Write32(layout::kBiosDataSeg, layout::kBiosTickOffset, BiosTicksFor(start));

    vectorsAtStart_[0] = GetVector(0x08);
    vectorsAtStart_[1] = GetVector(0x09);
    vectorsAtStart_[2] = GetVector(0x1C);
}

FarPtr Machine::DefineCode(uint16_t segment, CodeFn fn, void* context) {
    uint16_t& next = nextCodeOffset_.try_emplace(segment, uint16_t(0x0100)).first->second;
    const FarPtr where{next, segment};
    next = uint16_t(next + 16);
    code_.push_back({LinearAddress(where), fn, context});
    return where;
}

FarPtr Machine::DefineHandler(void (*handler)()) {
    const FarPtr where = DefineCode(
        layout::kProgramSeg, [](Regs&, void*) {}, nullptr);
    code_.back().handler = handler;
    return where;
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

std::unique_lock<std::mutex> Machine::LockBus() const {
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

void Machine::ChargeFileBytes(uint32_t bytes) {
    Spend(Time(bytes) * kFileByteCost);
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
    if (paceHook_) paceHook_->Pace(Now());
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
        auto lock = LockBus();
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
            auto lock = LockBus();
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
                auto lock = LockBus();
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
        auto lock = LockBus();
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
            auto bus = LockBus();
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
                auto bus = LockBus();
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
        auto lock = LockBus();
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
        if (paceHook_) paceHook_->Pace(Now());
        // Nothing but time can change what this port answers: let it pass until it can.
        Time change;
        {
            auto lock = LockBus();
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
    auto lock = LockBus();
    return bus_.In8(port);
}

uint16_t Machine::In16(uint16_t port) {
    NoteOp(Op::kOther);
    ChargePortRead(port);
    auto lock = LockBus();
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
        auto lock = LockBus();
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
    auto lock = LockBus();
    bus_.OutString(port, bytes, count);
}

void Machine::Out16(uint16_t port, uint16_t value) {
    NoteOp(Op::kOther);
    auto lock = LockBus();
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
    const uint32_t linear = LinearAddress(target);
    for (const CodeEntry& entry : code_) {
        if (entry.linear == linear) return entry.fn(regs, entry.context);
    }
    char text[80];
    std::snprintf(text, sizeof text, "far call to %04X:%04X, where there is no code",
                  target.segment, target.offset);
    throw MachineFault(text);
}

void Machine::Interrupt(uint8_t vector, Regs& regs) {
    const FarPtr target = memory_.ReadFar(0, uint16_t(4 * vector));
    const uint32_t linear = LinearAddress(target);
    for (const CodeEntry& entry : code_) {
        if (entry.linear != linear) continue;
        if (entry.handler) return entry.handler();
        return entry.fn(regs, entry.context);
    }
    char text[80];
    std::snprintf(text, sizeof text, "INT %02Xh jumps to %04X:%04X, where there is no code", vector,
                  target.segment, target.offset);
    throw MachineFault(text);
}

// --- services ------------------------------------------------------------------------------------

FarPtr Machine::GetVector(uint8_t vector) {
    return memory_.ReadFar(0, uint16_t(4 * vector));
}

void Machine::SetVector(uint8_t vector, FarPtr handler) {
    ChargeService();
    // The timer thread reads the table when it dispatches: change it only between handlers.
    const bool lock = realTime_ && !mainHoldsGate_ && !InHandler();
    if (lock) gate_.lock();
    memory_.WriteFar(0, uint16_t(4 * vector), handler);
    if (lock) gate_.unlock();
}

DosMemory::Result Machine::DosAllocate(uint16_t paragraphs) {
    ChargeService();
    const DosMemory::Result r = dosMemory_.Allocate(paragraphs);
    if (!r.error) {
        std::memset(memory_.Linear(LinearAddress(r.segment, 0)), config_.blockFill,
                    size_t(paragraphs) * 16);
    }
    return r;
}

uint16_t Machine::DosRelease(uint16_t segment) {
    ChargeService();
    const uint16_t error = dosMemory_.Release(segment);
    if (error == 0) freeLog_.push_back({FreeEvent::Kind::kDos, segment});
    return error;
}

void Machine::SetVideoMode(uint8_t mode) {
    ChargeService();
    console_.FlushSink();
    consoleBeforeModeChanges_.push_back(console_.Rows());
    {
        auto lock = LockBus();
        if (mode == 0x13) {
            std::memset(memory_.Segment(layout::kVgaSeg), 0, 0x10000);
            // Text written in the graphics mode is not drawn into the picture: it goes on the
            // console, on a line of its own below what the text mode showed.
            if (console_.CursorColumn() != 1) console_.Write("\r\n");
        } else {
            console_.Clear();
        }
        vga_.SetMode(mode);
    }
    const Time t = Now();
    modeChanges_.push_back({t, mode});
    for (FrameSink* sink : frameSinks_) sink->VideoMode(mode, t);
}

void Machine::Multiplex2F(Regs& regs) {
    ChargeService();
    if (!xms_.Present()) return;
    if (regs.ax == 0x4300) {
        regs.set_al(0x80);
    } else if (regs.ax == 0x4310) {
        regs.es = xmsEntry_.segment;
        regs.bx = xmsEntry_.offset;
    }
}

TimeOfDay Machine::GetTimeOfDay() {
    ChargeService();
    if (!config_.clockStart && realTime_ && config_.switchToRealTimeAt < 0) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count() %
                        1000;
        return {local.tm_hour, local.tm_min, local.tm_sec, int(ms / 10)};
    }
    const TimeOfDay start = config_.clockStart.value_or(TimeOfDay{21, 0, 0, 0});
    int64_t cs = ((start.hours * 60 + start.minutes) * 60 + start.seconds) * 100 +
                 start.hundredths + Now() / (kUnitsPerSecond / 100);
    cs %= 24 * 3600 * 100;
    return {int(cs / 360000), int(cs / 6000 % 60), int(cs / 100 % 60), int(cs % 100)};
}

std::string Machine::GetEnv(const std::string& name) const {
    auto it = config_.environment.find(name);
    return it == config_.environment.end() ? std::string() : it->second;
}

std::string Machine::ParamStr(int index) const {
    if (index < 1 || size_t(index) > config_.arguments.size()) return {};
    return config_.arguments[size_t(index) - 1];
}

void Machine::Exit(int code) {
    throw ProgramExit{code};
}

// --- host side -----------------------------------------------------------------------------------

void Machine::AddFrameSink(FrameSink* sink) {
    frameSinks_.push_back(sink);
}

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
    if (frameSinks_.empty()) return;
    if (!snapshot_) snapshot_ = std::make_unique<FrameSnapshot>();
    snapshot_->time = t;
    snapshot_->retrace = retrace;
    {
        auto lock = LockBus();
        vga_.ScanOut(memory_.Segment(layout::kVgaSeg), *snapshot_);
    }
    for (FrameSink* sink : frameSinks_) sink->Frame(*snapshot_);
}

void Machine::FlushAudio() {
    auto lock = LockBus();
    const Time t = Now();
    if (audioSource_) {
        audioSource_->RenderUntil(t);
    } else if (audio_.HasSinks()) {
        audio_.PushSilenceUntil(SampleAtOrAfter(t));
    }
}

void Machine::Finish(int exitCode) {
    exitCode_ = exitCode;
    {
        std::lock_guard lock(wakeMutex_);
        stopTimer_ = true;
    }
    wake_.notify_all();
    interruptDone_.notify_all();
    if (timer_.joinable()) timer_.join();
    FlushAudio();
    for (FrameSink* sink : frameSinks_) sink->Finish();
    audio_.Finish();
}

MachineReport Machine::Report() const {
    MachineReport r;
    r.exitCode = exitCode_;
    for (int i = 0; i < 3; ++i) r.vectorsAtStart[i] = vectorsAtStart_[i];
    r.vectorsAtEnd[0] = memory_.ReadFar(0, 4 * 0x08);
    r.vectorsAtEnd[1] = memory_.ReadFar(0, 4 * 0x09);
    r.vectorsAtEnd[2] = memory_.ReadFar(0, 4 * 0x1C);
    r.timerDivisor = pit_.ReloadValue();
    r.timerMode = pit_.Mode();
    r.videoMode = vga_.Mode();
    r.dosBlocks = dosMemory_.HeldBlocks();
    r.xmsBlocks = xms_.HeldBlocks();
    r.consoleRows = console_.Rows();
    r.videoModeChanges = modeChanges_;
    r.consoleBeforeModeChanges = consoleBeforeModeChanges_;
    r.endTime = Now();
    r.fault = fault_;
    return r;
}

}  // namespace pc
