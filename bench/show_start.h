#pragma once
// The frame benchmarks run on the show's own start-up: a machine in the build directory with
// the real tables, texture and buffers, as the parts find them.
//
// The fast loops run in the widest vector form the processor has; --vector_form=NAME (SSE4,
// AVX2, ...) runs them in the form of that instruction set instead, to compare the forms.
#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>

#include "platform/machine.h"
#include "platform/pc.h"
#include "show/entry.h"

// Takes --vector_form=NAME out of the arguments and chooses that form; false when the processor
// has no such form. Prints the form the fast loops run in.
inline bool ChooseVectorForm(int& argc, char** argv) {
    constexpr std::string_view kOption = "--vector_form=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, kOption.size()) != kOption) continue;
        const std::string_view name = arg.substr(kOption.size());
        const auto forms = hwy::SupportedAndGeneratedTargets();
        const auto form = std::find_if(forms.begin(), forms.end(), [&](int64_t target) {
            return name == hwy::TargetName(target);
        });
        if (form == forms.end()) {
            std::fprintf(stderr, "no vector form %s on this processor\n", argv[i]);
            return false;
        }
        hwy::SetSupportedTargetsForTest(*form);
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
        --i;
    }
    std::printf("vector form of the fast loops: %s\n",
                hwy::TargetName(hwy::SupportedAndGeneratedTargets().front()));
    return true;
}

// Starts the show on a fresh machine, calls `ready` with it, then runs the benchmarks.
inline int RunBenchmarksAfterStartUp(int argc, char** argv,
                                     const std::function<void(pc::Machine&)>& ready = {}) {
    if (!ChooseVectorForm(argc, argv)) return 1;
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
