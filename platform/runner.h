#pragma once
// Runs a program on a fresh machine: the machine becomes the current one, the program's entry
// runs until it ends the program (or the machine stops it), and what the run left behind is
// reported. Tests run the whole show this way, in virtual time, in-process.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine.h"

namespace pc {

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

struct RunResult {
    MachineReport report;
    std::vector<Machine::LogLine> log;
    std::vector<FreeEvent> frees;  // in order, for tests of the shutdown order
};

// The report of a run, built by watching the machine: attached before the program starts, it
// notes the vectors found there, records the blocks freed and the mode changes as they come,
// and reads what the run left behind when the machine finishes.
class RunRecorder final : public MachineObserver {
  public:
    explicit RunRecorder(Machine& machine);
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    void BlockFreed(const FreeEvent& block) override;
    void VideoModeSet(uint8_t mode, Time t, const std::vector<std::string>& textBefore) override;
    void Finished(int exitCode, const std::string& fault) override;

    const RunResult& Result() const { return result_; }

  private:
    Machine& machine_;
    RunResult result_;
};

struct RunHooks {
    std::vector<FrameSink*> frames;
    std::vector<AudioSink*> audio;
    ConsoleSink* console = nullptr;
    // Called with the machine before the program starts (tests schedule captures here).
    std::function<void(Machine&)> prepare;
};

RunResult RunProgram(const MachineConfig& config, void (*entry)(), const RunHooks& hooks = {});

// The port base that "ULTRASND" names: 200h + 16 x its second character as a digit.
uint16_t UltrasoundPort(const std::string& value);

}  // namespace pc
