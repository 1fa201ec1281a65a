#pragma once
// Runs a program on a fresh machine: the machine becomes the current one, the program's entry
// runs until it ends the program (or the machine stops it), and what the run left behind is
// reported. Tests run the whole show this way, in virtual time, in-process.
#include <string>
#include <vector>

#include "platform/machine.h"

namespace pc {

struct RunHooks {
    std::vector<FrameSink*> frames;
    std::vector<AudioSink*> audio;
    ConsoleSink* console = nullptr;
    // Called with the machine before the program starts (tests schedule captures here).
    std::function<void(Machine&)> prepare;
};

struct RunResult {
    MachineReport report;
    std::vector<Machine::LogLine> log;
    std::vector<FreeEvent> frees;
};

RunResult RunProgram(const MachineConfig& config, void (*entry)(), const RunHooks& hooks = {});

// The port base that "ULTRASND" names: 200h + 16 x its second character as a digit.
uint16_t UltrasoundPort(const std::string& value);

}  // namespace pc
