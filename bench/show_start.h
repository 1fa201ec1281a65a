#pragma once
// The frame benchmarks run on the show's own start-up: a machine in the build directory with
// the real tables, texture and buffers, as the parts find them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

#include "platform/machine.h"
#include "platform/pc.h"
#include "show/entry.h"

// Starts the show on a fresh machine, calls `ready` with it, then runs the benchmarks.
inline int RunBenchmarksAfterStartUp(int argc, char** argv,
                                     const std::function<void(pc::Machine&)>& ready = {}) {
    pc::MachineConfig config;
    config.currentDirectory = QUENMAR_BUILD_DIR;
    pc::Machine machine(config);
    pc::SetCurrentMachine(&machine);
    try {
        StartUp();
    } catch (const pc::ProgramExit& exit) {
        std::fprintf(stderr, "the show's start-up ended the program (exit code %d)\n", exit.code);
        return 1;
    }
    if (ready) ready(machine);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pc::SetCurrentMachine(nullptr);
    return 0;
}
