#include "platform/runner.h"

#include <cstdio>
#include <memory>

#include "platform/gf1.h"
#include "platform/pc.h"

namespace pc {

namespace {
constexpr uint8_t kReportedVectors[3] = {0x08, 0x09, 0x1C};
}

RunRecorder::RunRecorder(Machine& machine) : machine_(machine) {
    for (int i = 0; i < 3; ++i) {
        result_.report.vectorsAtStart[i] = machine.Mem().ReadFar(0, 4 * kReportedVectors[i]);
    }
    machine.AddObserver(this);
}

void RunRecorder::BlockFreed(const FreeEvent& block) {
    result_.frees.push_back(block);
}

void RunRecorder::VideoModeSet(uint8_t mode, Time t, const std::vector<std::string>& textBefore) {
    result_.report.consoleBeforeModeChanges.push_back(textBefore);
    result_.report.videoModeChanges.push_back({t, mode});
}

void RunRecorder::Finished(int exitCode, const std::string& fault) {
    MachineReport& r = result_.report;
    r.exitCode = exitCode;
    for (int i = 0; i < 3; ++i)
        r.vectorsAtEnd[i] = machine_.Mem().ReadFar(0, 4 * kReportedVectors[i]);
    r.timerDivisor = machine_.PitDevice().ReloadValue();
    r.timerMode = machine_.PitDevice().Mode();
    r.videoMode = machine_.VideoMode();
    r.dosBlocks = machine_.DosMem().HeldBlocks();
    r.xmsBlocks = machine_.Xms().HeldBlocks();
    r.consoleRows = machine_.Con().Rows();
    r.endTime = machine_.Now();
    r.fault = fault;
    result_.log = machine_.LogLines();
}

uint16_t UltrasoundPort(const std::string& value) {
    const char digit = value.size() >= 2 ? value[1] : '0';
    const int n = (digit >= '0' && digit <= '9') ? digit - '0' : 0;
    return uint16_t(0x200 + 16 * n);
}

RunResult RunProgram(const MachineConfig& config, void (*entry)(), const RunHooks& hooks) {
    Machine machine(config);
    RunRecorder recorder(machine);
    std::unique_ptr<Gf1> gus;
    if (config.gusPresent) {
        const auto ultrasnd = config.environment.find("ULTRASND");
        gus = std::make_unique<Gf1>(
            machine, machine.Audio(),
            UltrasoundPort(ultrasnd != config.environment.end() ? ultrasnd->second : ""));
        gus->Attach(machine.Bus());
        machine.SetAudioSource(gus.get());
    }
    for (FrameSink* sink : hooks.frames) machine.AddFrameSink(sink);
    for (AudioSink* sink : hooks.audio) machine.Audio().AddSink(sink);
    machine.SetConsoleSink(hooks.console);
    if (hooks.prepare) hooks.prepare(machine);

    SetCurrentMachine(&machine);
    int exitCode = 0;
    std::string fault;
    try {
        entry();
    } catch (const ProgramExit& exit) {
        exitCode = exit.code;
    } catch (const MachineFault& f) {
        fault = f.what();
        exitCode = 255;
    }
    machine.Con().FlushSink();
    machine.Finish(exitCode);
    SetCurrentMachine(nullptr);

    RunResult result = recorder.Result();
    if (!fault.empty()) result.report.fault = fault;
    return result;
}

}  // namespace pc
