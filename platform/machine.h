#pragma once
// The emulated PC: memory, the interrupt vector table with the BIOS handlers, the port bus
// with its devices, the DOS and BIOS services, the XMS driver and the clock that drives them.
//
// Two clocks. In virtual time (the default without a window) time passes only where the
// program waits: a port read costs a microsecond, a DOS or BIOS service ten, and a program that
// polls a port or the tick count skips straight to the next moment at which the answer can
// change. Interrupts are delivered at those points, at their exact scheduled times, so the same
// inputs give the same run on every machine. In real time the host's monotonic clock drives the
// machine and a timer thread delivers the interrupts asynchronously, as on the real PC; a
// program's polling loop then sleeps instead of spinning.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos_files.h"
#include "platform/dos_memory.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/pic.h"
#include "platform/pit.h"
#include "platform/port_bus.h"
#include "platform/time.h"
#include "platform/vga.h"
#include "platform/xms_driver.h"

namespace pc {

// The program called the DOS end-program service (or the machine stopped it).
struct ProgramExit {
    int code;
};

// The program did something the PC cannot survive: jumped through a vector to no code.
class MachineFault : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct ScriptedKey {
    Time time;
    uint8_t scanCode;
};

struct TimeOfDay {
    int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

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

// Receivers of what the machine shows and sounds. Called on the machine's timer thread in real
// time, so implementations that hand data to another thread do their own locking.
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    virtual void VideoMode(uint8_t /*mode*/, Time /*time*/) {}
    virtual void Frame(const FrameSnapshot& frame) = 0;
    virtual void Finish() {}
};

class AudioSink {
  public:
    virtual ~AudioSink() = default;
    // Interleaved 16-bit stereo at 44,100 Hz; `firstSample` is the index of the first frame.
    virtual void Samples(int64_t firstSample, const int16_t* stereo, size_t frames) = 0;
    virtual void Finish() {}
};

// A sound device renders its output up to a machine time, sample by sample, into the sinks.
class AudioSource {
  public:
    virtual ~AudioSource() = default;
    virtual void RenderUntil(Time t) = 0;
};

// The sample stream of the machine: sources push, sinks receive. Silence where no source is.
class AudioOut {
  public:
    void AddSink(AudioSink* sink) { sinks_.push_back(sink); }
    bool HasSinks() const { return !sinks_.empty(); }
    int64_t SamplesDone() const { return done_; }
    // Pushes the next `frames` stereo frames.
    void Push(const int16_t* stereo, size_t frames);
    void PushSilenceUntil(int64_t sample);
    void Finish();

  private:
    std::vector<AudioSink*> sinks_;
    int64_t done_ = 0;
};

// Where the program waits for time to pass (it polls a port, or reads the tick count in a busy
// wait), the host may hold it: a host that runs the machine in virtual time ahead of its sound,
// by a bounded amount, waits here until the sound has caught up. Called in the program's main
// flow only, never in an interrupt handler, with the machine time at which the program waits.
class PaceHook {
  public:
    virtual ~PaceHook() = default;
    virtual void Pace(Time now) = 0;
};

// What a test wants to know after a run.
struct MachineReport {
    int exitCode = -1;
    FarPtr vectorsAtStart[3], vectorsAtEnd[3];  // 8, 9, 1Ch
    uint32_t timerDivisor = 0;
    uint8_t timerMode = 0;
    uint8_t videoMode = 0;
    std::vector<DosMemory::Block> dosBlocks;  // still held
    std::vector<XmsDriver::Block> xmsBlocks;  // still held
    std::vector<std::string> consoleRows;
    std::vector<std::pair<Time, uint8_t>> videoModeChanges;
    // The text screen as it was just before each mode change (a mode set clears it).
    std::vector<std::vector<std::string>> consoleBeforeModeChanges;
    Time endTime = 0;
    std::string fault;  // a MachineFault's message
};

// Records of the blocks freed, in order, for tests of the shutdown order.
struct FreeEvent {
    enum class Kind { kDos, kXms } kind;
    uint16_t id;  // segment or handle
};

class Machine : public Clock {
  public:
    explicit Machine(MachineConfig config);
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const MachineConfig& Config() const { return config_; }
    Memory& Mem() { return memory_; }
    PortBus& Bus() { return bus_; }
    Console& Con() { return console_; }
    Vga& VgaDevice() { return vga_; }
    Pit& PitDevice() { return pit_; }
    Pic& PicDevice() { return pic_; }
    XmsDriver& Xms() { return xms_; }
    DosMemory& DosMem() { return dosMemory_; }
    DosFiles& Files() { return files_; }
    AudioOut& Audio() { return audio_; }

    // --- time --------------------------------------------------------------------------------
    Time Now() const override;
    bool RealTime() const { return realTime_.load(); }
    // Charges machine time to the program (virtual time); delivers what falls due meanwhile.
    void Spend(Time dt);
    // The program read the tick count: consecutive reads with nothing between them are a
    // busy wait, which waits for the next interrupt instead of spinning.
    void NoteCounterRead();
    // Freezes the machine (real time): clock, interrupts and sound stop until resumed.
    void SetPaused(bool paused);
    bool Paused() const { return paused_.load(); }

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
    FarPtr DefineCode(uint16_t segment, CodeFn fn, void* context);
    // An interrupt handler of the program, placed in the program's code.
    FarPtr DefineHandler(void (*handler)());
    // Bytes in the program's data segment, for the structures it passes to drivers by address.
    FarPtr AllocateProgramData(uint16_t bytes);
    void CallFar(FarPtr target, Regs& regs);
    // INT n through the vector table (hardware interrupts arrive the same way).
    void Interrupt(uint8_t vector, Regs& regs);

    // --- DOS and BIOS services (each costs service time) ---------------------------------------
    FarPtr GetVector(uint8_t vector);
    void SetVector(uint8_t vector, FarPtr handler);
    DosMemory::Result DosAllocate(uint16_t paragraphs);
    uint16_t DosRelease(uint16_t segment);
    void SetVideoMode(uint8_t mode);
    uint8_t VideoMode() const { return vga_.Mode(); }
    void Multiplex2F(Regs& regs);  // INT 2Fh: the XMS installation check and entry point
    TimeOfDay GetTimeOfDay();
    std::string GetEnv(const std::string& name) const;
    std::string ParamStr(int index) const;  // 1 = the first argument; "" when absent
    [[noreturn]] void Exit(int code);
    void ChargeService();
    void ChargeFileBytes(uint32_t bytes);

    // --- the host side -------------------------------------------------------------------------
    void AddFrameSink(FrameSink* sink);
    void SetConsoleSink(ConsoleSink* sink) { console_.SetSink(sink); }
    void SetAudioSource(AudioSource* source) { audioSource_ = source; }
    void SetPaceHook(PaceHook* hook) { paceHook_ = hook; }
    // A snapshot of the screen at a chosen machine time, delivered to the frame sinks.
    void CaptureAt(Time t);
    // A key from the host (real time): delivered at once.
    void PressKey(uint8_t scanCode);
    // Brings the sound up to the present (sinks receive everything up to Now()).
    void FlushAudio();
    // Ends the machine's part of a run: sound flushed, timer thread stopped, sinks finished.
    void Finish(int exitCode);
    MachineReport Report() const;
    // The program's trace of its own progress (a timeline of its parts), kept with the time.
    struct LogLine {
        Time time;
        std::string text;
    };
    void Log(std::string text);
    const std::vector<LogLine>& LogLines() const { return log_; }
    const std::vector<FreeEvent>& FreeLog() const { return freeLog_; }

  private:
    struct CodeEntry {
        uint32_t linear;
        CodeFn fn;
        void* context;
        void (*handler)() = nullptr;  // a program's handler, called with no arguments
    };
    enum class Op { kNone, kPortRead, kOther, kCounterRead };

    bool InHandler() const;
    void NoteOp(Op op, uint16_t port = 0);
    void ChargePortRead(uint16_t port);
    Time NextEventTime() const;
    void FireEventsAt(Time t);
    void TryDeliverInterrupts();
    void DeliverIrq(int irq);
    void AdvanceTo(Time target);  // virtual time
    void WaitUntil(Time target);  // real time: sleep on the host
    void WaitForInterrupt();
    void SwitchToRealTime();
    void StartTimerThread();
    void TimerThread();
    void AwaitScanOut(Time t);
    void Snapshot(Time t, int64_t retrace);
    void InstallBios();
    std::unique_lock<std::mutex> LockBus() const;

    MachineConfig config_;
    Memory memory_;
    PortBus bus_;
    Pic pic_;
    Pit pit_;
    Keyboard keyboard_;
    Vga vga_;
    Console console_;
    DosMemory dosMemory_;
    DosFiles files_;
    XmsDriver xms_;
    AudioOut audio_;
    AudioSource* audioSource_ = nullptr;
    PaceHook* paceHook_ = nullptr;
    std::vector<FrameSink*> frameSinks_;
    std::vector<CodeEntry> code_;
    std::map<uint16_t, uint16_t> nextCodeOffset_;
    FarPtr xmsEntry_{};
    FarPtr vectorsAtStart_[3];
    std::vector<std::pair<Time, uint8_t>> modeChanges_;
    std::vector<std::vector<std::string>> consoleBeforeModeChanges_;
    std::vector<FreeEvent> freeLog_;
    std::vector<LogLine> log_;
    uint16_t programDataNext_ = 0x0100;  // above the PSP
    std::vector<ScriptedKey> keys_;      // sorted, consumed from the front
    size_t nextKey_ = 0;
    std::vector<Time> captures_;  // sorted
    size_t nextCapture_ = 0;
    std::vector<uint8_t> hostKeys_;  // real time: keys waiting for the timer thread
    int64_t nextRetrace_ = 0;
    std::unique_ptr<FrameSnapshot> snapshot_;
    int exitCode_ = -1;
    std::string fault_;  // set by the timer thread before faulted_
    std::atomic<bool> faulted_{false};

    // CPU and poll state of the program's main flow.
    bool interruptsEnabled_ = true;
    int handlerDepth_ = 0;  // virtual time: interrupt handlers running
    Op lastOp_ = Op::kNone;
    uint16_t lastPort_ = 0;

    // Virtual clock.
    Time now_ = 0;

    // Real clock.
    std::atomic<bool> realTime_{false};
    std::thread::id mainThread_;
    std::thread timer_;
    bool stopTimer_ = false;
    std::atomic<bool> paused_{false};
    std::atomic<int64_t> hostOrigin_ns_{0};      // host time that machine time 0 corresponds to
    std::atomic<int64_t> pausedMachine_ns_{-1};  // machine time of the pause; -1 running
    std::atomic<uint32_t> clockSeq_{0};          // odd while a pause or resume is written
    bool timerStarted_ = false;
    mutable std::mutex busMutex_;  // device state, in real time
    std::mutex gate_;              // held while interrupts are masked or a handler runs
    bool mainHoldsGate_ = false;
    std::condition_variable_any wake_;
    std::mutex wakeMutex_;
    uint64_t interruptsDelivered_ = 0;
    int64_t retracesScanned_ = 0;  // real time: retraces the timer thread has fired
    std::condition_variable interruptDone_;
};

}  // namespace pc
