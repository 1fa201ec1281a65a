#pragma once
// The emulated PC, put together: memory, the port bus with its devices (interrupt controller,
// timer, keyboard controller, VGA), the code of the BIOS and DOS (with its XMS driver), the
// text console, the screen and the sound on their way to the host, and the clock that drives
// them (scheduler.h: virtual time, or the host's real time with a timer thread).
//
// The machine is also the processor of the program's main flow: each port access, interrupt
// flag change, far call and service call of the program is one of its operations. Between two
// operations the clock runs what waits for the main flow (the host's keys in virtual time, the
// switch to real time, the main-flow hooks); the operations tell the clock what they cost and
// where the program waits.
//
// This header (with its threads and locks) is for the host and the tests; the show's code sees
// the machine only through pc.h.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_out.h"
#include "platform/bios.h"
#include "platform/code_space.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/dos_types.h"
#include "platform/faults.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/observer.h"
#include "platform/pic.h"
#include "platform/pit.h"
#include "platform/port_bus.h"
#include "platform/scheduler.h"
#include "platform/time.h"
#include "platform/vga.h"
#include "platform/video_out.h"
#include "platform/virtual_clock.h"
#include "platform/xms_driver.h"

namespace pc {

class RealClock;

struct MachineConfig {
    bool realTime = false;
    std::optional<uint16_t> freeParagraphs;  // largest free DOS block at start; default all
    XmsConfig xms;
    bool gusPresent = false;  // a GF1 at the port "ULTRASND" names
    Time frameCost = 0;       // virtual time charged for drawing each frame
    std::vector<ScriptedKey> keys;
    std::string currentDirectory = ".";
    std::map<std::string, std::string> environment;
    std::vector<std::string> arguments;   // the program's own, without the machine's options
    std::optional<TimeOfDay> clockStart;  // time of day at machine time 0 (virtual time)
    Time switchToRealTimeAt = -1;         // virtual time until then, real time afterwards
    uint8_t blockFill = kFreshBlockFill;  // what fresh DOS blocks hold
};

class Machine : public Clock, private Timeline {
  public:
    explicit Machine(MachineConfig config);
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const MachineConfig& Config() const { return config_; }
    Memory& Mem() { return memory_; }
    const Memory& Mem() const { return memory_; }
    PortBus& Bus() { return bus_; }
    Console& Con() { return console_; }
    const Console& Con() const { return console_; }
    Pic& PicDevice() { return pic_; }
    Pit& PitDevice() { return pit_; }
    Vga& VgaDevice() { return vga_; }
    CodeSpace& Code() { return code_; }
    Bios& BiosServices() { return bios_; }
    Dos& DosServices() { return dos_; }
    XmsDriver& Xms() { return dos_.Xms(); }
    DosMemory& DosMem() { return dos_.Memory(); }
    DosFiles& Files() { return dos_.Files(); }
    AudioOut& Audio() { return audio_; }
    // The mode the VGA is in.
    uint8_t VideoMode() const { return vga_.Mode(); }

    // --- time (any thread) ---------------------------------------------------------------------
    Time Now() const override { return Sched().Now(); }
    void Reschedule() override { Sched().Reschedule(); }
    bool RealTime() const { return Sched().RealTime(); }
    // Freezes the machine (real time): clock, interrupts and sound stop until resumed.
    void SetPaused(bool paused) { Sched().SetPaused(paused); }
    bool Paused() const { return Sched().Paused(); }

    // --- the program's main flow ---------------------------------------------------------------
    // Machine time passes for the program (virtual time); what falls due meanwhile happens.
    void Spend(Time dt) { Sched().Charge(dt); }
    // A DOS or BIOS service call: one operation of the program, costing service time.
    void ChargeService();
    // The program read the tick count: consecutive reads with nothing between them are a
    // busy wait, which waits for the next interrupt instead of spinning.
    void NoteCounterRead();
    // `hook` runs in the program's main flow at its first operation at or after machine time
    // t: between two of its operations, never inside an interrupt handler.
    using MainFlowHook = std::function<void(Machine&)>;
    void AtMainFlow(Time t, MainFlowHook hook);
    // From here on the host's clock drives the machine (a main-flow hook does this at the
    // configured time).
    void SwitchToRealTime();

    // --- the processor -------------------------------------------------------------------------
    uint8_t In8(uint16_t port);
    void Out8(uint16_t port, uint8_t value);
    uint16_t In16(uint16_t port);
    void Out16(uint16_t port, uint16_t value);
    // REP OUTSB: `count` bytes to one port.
    void OutString(uint16_t port, const uint8_t* bytes, size_t count);
    void Cli();
    void Sti();
    // Places native code at a free address of `segment`; vectors and far calls reach it there.
    FarPtr DefineCode(uint16_t segment, CodeFn fn, void* context) {
        return code_.Define(segment, fn, context);
    }
    // An interrupt handler of the program, placed in the program's code.
    FarPtr DefineHandler(void (*handler)()) { return code_.DefineHandler(handler); }
    // Bytes in the program's data segment, for the structures it passes to drivers by address.
    FarPtr AllocateProgramData(uint16_t bytes);
    void CallFar(FarPtr target, Regs& regs);
    // INT n through the vector table (hardware interrupts arrive the same way).
    void Interrupt(uint8_t vector, Regs& regs);
    // The devices' state, for the services and the host side: locked in real time, where the
    // timer thread uses the devices too.
    std::unique_lock<std::mutex> LockDevices() const { return Sched().LockDevices(); }
    // Keeps interrupt handlers out while the vector table changes.
    std::unique_lock<std::mutex> ExcludeHandlers() { return Sched().ExcludeHandlers(); }

    // --- the host side -------------------------------------------------------------------------
    void AddFrameSink(FrameSink* sink) { frames_.Add(sink); }
    FrameSinks& Frames() { return frames_; }
    void AddObserver(MachineObserver* observer) { observers_.Add(observer); }
    ObserverList& Observers() { return observers_; }
    void SetConsoleSink(ConsoleSink* sink) { console_.SetSink(sink); }
    void SetAudioSource(AudioSource* source) { audioSource_ = source; }
    // Asked where the program waits for time to pass, in every clock (scheduler.h).
    void SetPaceHook(PaceHook* hook);
    // The main flow's interrupt flag (for a pace hook: a program that waits with interrupts
    // masked holds the timer thread off meanwhile).
    bool InterruptsEnabled() const { return !Sched().Masked(); }
    // A snapshot of the screen at a chosen machine time, delivered to the frame sinks.
    void CaptureAt(Time t);
    // A key from the host (any thread), delivered at the current machine time.
    void PressKey(uint8_t scanCode);
    // Brings the sound up to the present (sinks receive everything up to Now()).
    void FlushAudio() { RenderSoundUntil(Now()); }
    // Ends the machine's part of a run: timer thread stopped, sound flushed, sinks finished,
    // the observers told.
    void Finish(int exitCode);
    // The program's trace of its own progress (a timeline of its parts), kept with the time.
    struct LogLine {
        Time time;
        std::string text;
    };
    void Log(std::string text);
    const std::vector<LogLine>& LogLines() const { return log_; }

  private:
    enum class Op { kNone, kPortRead, kOther, kCounterRead };
    struct Hook {
        Time time;
        MainFlowHook run;
    };

    Scheduler& Sched() const { return *sched_.load(std::memory_order_acquire); }
    // Every operation of the main flow begins here (inside a handler nothing is recorded).
    void Operation(Op op, uint16_t port = 0) {
        if (Sched().InHandler()) return;
        lastOp_ = op;
        lastPort_ = port;
        if (Sched().Attention()) Attend();
    }
    void Attend();
    // A read of a port that only time changes (the retrace bit): the first look at it ends
    // the frame's drawing, which costs the configured frame time; a program that polls it
    // waits until the answer can change.
    void AwaitPort(uint16_t port, bool polling);

    // The timeline the clock drives.
    Time NextEvent() const override;
    void RunEventsAt(Time t) override;
    bool DispatchInterrupt() override;
    void RenderSoundUntil(Time t) override;
    void Retrace(int64_t n);
    void Snapshot(Time t, int64_t retrace);

    MachineConfig config_;
    Memory memory_;
    PortBus bus_;
    Pic pic_;
    Pit pit_;
    Keyboard keyboard_;
    Vga vga_;
    Console console_;
    CodeSpace code_;
    Bios bios_;
    Dos dos_;
    AudioOut audio_;
    AudioSource* audioSource_ = nullptr;
    FrameSinks frames_;
    ObserverList observers_;
    std::vector<LogLine> log_;
    uint16_t programDataNext_ = 0x0100;  // above the PSP

    // The screen's events: the retraces and the captures at chosen times (sorted).
    int64_t nextRetrace_ = 0;
    std::vector<Time> captures_;
    size_t nextCapture_ = 0;
    std::unique_ptr<FrameSnapshot> snapshot_;

    // What the program's main flow did last, to tell its polling loops.
    Op lastOp_ = Op::kNone;
    uint16_t lastPort_ = 0;
    std::vector<Hook> hooks_;  // in time order

    // The clocks, last: the real clock's timer thread stops before the devices go.
    HostInbox inbox_;
    VirtualClock virtual_;
    std::unique_ptr<RealClock> real_;
    std::atomic<Scheduler*> sched_;
};

}  // namespace pc
