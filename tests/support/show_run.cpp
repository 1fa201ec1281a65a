#include "tests/support/show_run.h"

#include <cstring>
#include <sstream>

#include "show/entry.h"
#include "show/reset.h"
#include "tests/support/digest.h"
#include "tests/support/paths.h"

namespace test {

namespace {
std::function<void()> body;
}

pc::MachineConfig ShowConfig() {
    pc::MachineConfig config;
    config.currentDirectory = BuildDir();
    config.clockStart = pc::TimeOfDay{21, 0, 0, 0};
    return config;
}

pc::RunResult RunShow(const pc::MachineConfig& config, const pc::RunHooks& hooks) {
    return pc::RunProgram(config, &ProgramEntry, hooks);
}

pc::RunResult RunWithStartUp(const pc::MachineConfig& config, std::function<void()> run,
                             const pc::RunHooks& hooks) {
    body = [run] {
        StartUp();
        run();
        ShutDown();
    };
    return pc::RunProgram(
        config, [] { body(); }, hooks);
}

pc::RunResult RunBare(const pc::MachineConfig& config, std::function<void()> run,
                      const pc::RunHooks& hooks) {
    body = std::move(run);
    return pc::RunProgram(
        config, [] { body(); }, hooks);
}

pc::RunResult RunFromLoad(std::function<void()> run, const pc::MachineConfig& config) {
    return RunBare(config, [run] {
        ResetShowState();
        run();
    });
}

const pc::FrameSnapshot* FrameRecorder::At(pc::Time t) const {
    const pc::FrameSnapshot* found = nullptr;
    for (const pc::FrameSnapshot& f : frames) {
        if (f.time <= t) found = &f;
    }
    return found;
}

std::string FrameDigest(const pc::FrameSnapshot& frame) {
    Sha256 h;
    h.Update(frame.pixels.data(), frame.pixels.size());
    h.Update(frame.dac.data(), frame.dac.size());
    return h.FinishHex();
}

uint64_t FrameHash(const pc::FrameSnapshot& frame) {
    // Eight bytes at a time, multiply and rotate: fast, and any changed byte changes it.
    uint64_t h = 0x9E3779B97F4A7C15ull;
    auto mix = [&h](const uint8_t* p, size_t n) {
        for (size_t i = 0; i + 8 <= n; i += 8) {
            uint64_t v;
            std::memcpy(&v, p + i, 8);
            h = (h ^ v) * 0xFF51AFD7ED558CCDull;
            h = (h << 31) | (h >> 33);
        }
    };
    mix(frame.pixels.data(), frame.pixels.size());
    mix(frame.dac.data(), frame.dac.size());
    return h;
}

std::vector<PartRun> Timeline(const pc::RunResult& result) {
    std::vector<PartRun> runs;
    for (const pc::Machine::LogLine& line : result.log) {
        std::istringstream in(line.text);
        std::string word;
        in >> word;
        if (word == "start") {
            PartRun run;
            in >> run.part >> run.variant >> run.limit;
            run.start = line.time;
            runs.push_back(run);
        } else if (word == "end" && !runs.empty()) {
            PartRun& run = runs.back();
            run.end = line.time;
            in >> run.reason;
            std::string rest;
            while (in >> rest) {
                if (rest.rfind("t=", 0) == 0) {
                    run.ticks = std::stoi(rest.substr(2));
                } else {
                    run.value = std::stoi(rest);
                }
            }
        }
    }
    return runs;
}

}  // namespace test
