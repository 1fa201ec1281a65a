#include "platform/runner.h"

#include <cstdio>
#include <memory>

#include "platform/gf1.h"
#include "platform/pc.h"

namespace pc {

uint16_t UltrasoundPort(const std::string& value) {
    const char digit = value.size() >= 2 ? value[1] : '0';
    const int n = (digit >= '0' && digit <= '9') ? digit - '0' : 0;
    return uint16_t(0x200 + 16 * n);
}

RunResult RunProgram(const MachineConfig& config, void (*entry)(), const RunHooks& hooks) {
    Machine machine(config);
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

    RunResult result;
    result.report = machine.Report();
    if (!fault.empty()) result.report.fault = fault;
    result.log = machine.LogLines();
    result.frees = machine.FreeLog();
    return result;
}

}  // namespace pc
