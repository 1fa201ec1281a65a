#pragma once
// Running the show's program in-process on a fresh machine in virtual time, and collecting
// what it showed.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/runner.h"

namespace test {

// The machine of a plain run: virtual time, started from the build directory where
// quenmar.exe lies, no GUS, no environment, a fixed time of day.
pc::MachineConfig ShowConfig();

// The whole program.
pc::RunResult RunShow(const pc::MachineConfig& config, const pc::RunHooks& hooks = {});

// The program's start-up (memory, loading, hooks, clock), then `body` (one part, say), then
// the program's shutdown.
pc::RunResult RunWithStartUp(const pc::MachineConfig& config, std::function<void()> body,
                             const pc::RunHooks& hooks = {});

// Any program body on a fresh machine (no start-up of the show).
pc::RunResult RunBare(const pc::MachineConfig& config, std::function<void()> body,
                      const pc::RunHooks& hooks = {});

// `body` on a fresh machine with the show's state as at program load (ResetShowState), and no
// start-up: the show's primitives as its code runs them.
pc::RunResult RunFromLoad(std::function<void()> body,
                          const pc::MachineConfig& config = ShowConfig());

// Keeps every frame the machine scans out (and the captures at chosen times).
class FrameRecorder : public pc::FrameSink {
  public:
    void Frame(const pc::FrameSnapshot& frame) override { frames.push_back(frame); }
    std::vector<pc::FrameSnapshot> frames;
    // The last frame scanned out at or before t, or nullptr.
    const pc::FrameSnapshot* At(pc::Time t) const;
};

// SHA-256 of a frame's pixels and DAC.
std::string FrameDigest(const pc::FrameSnapshot& frame);

// A quick 64-bit hash of a frame's pixels and DAC, for comparing whole runs frame by frame
// (not a golden digest: use FrameDigest for those).
uint64_t FrameHash(const pc::FrameSnapshot& frame);

// Keeps only the hash and time of every frame scanned out: cheap enough for a whole show.
class FrameHashRecorder : public pc::FrameSink {
  public:
    void Frame(const pc::FrameSnapshot& frame) override {
        hashes.push_back(FrameHash(frame));
        times.push_back(frame.time);
    }
    std::vector<uint64_t> hashes;
    std::vector<pc::Time> times;
};

// The timeline the program logged: one entry per run of a part.
struct PartRun {
    std::string part;
    int variant = 0, limit = 0;
    pc::Time start = 0, end = 0;
    std::string reason;  // limit, esc, sync, entry-esc, no-memory, ...
    int value = -1;      // the sync value for reason "sync"
    int ticks = 0;       // the part's clock when it ended
};
std::vector<PartRun> Timeline(const pc::RunResult& result);

}  // namespace test
