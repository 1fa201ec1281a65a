// A seek in the window: a fresh machine runs the show from its start in virtual time, unseen
// and unheard, to the moment sought, with the card rendering its sound for a sink as the
// window's machine does, and the retrace snapshots built for a frame sink. Timed here for
// moments over the whole show (every run's start, every 20 s and its last second): the worst
// is the worst seek. The window adds the end of the machine before it and its first picture
// at the moment, a few milliseconds. A 64 KB memcpy is the yardstick.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/timeline.h"
#include "platform/runner.h"
#include "show/entry.h"

namespace {

void BM_Memcpy64K(benchmark::State& state) {
    std::vector<uint8_t> a(65536, 1), b(65536);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), 65536);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy64K);

class NullSound : public pc::AudioSink {
  public:
    void Samples(int64_t, const int16_t* stereo, size_t frames) override {
        if (frames) sum += stereo[0];
    }
    int64_t sum = 0;
};

class NullFrames : public pc::FrameSink {
  public:
    void Frame(const pc::FrameSnapshot& frame) override { last = frame.retrace; }
    int64_t last = 0;
};

// Ends the run where the program first waits at or after the moment, as the window's machine
// switches to real time there.
class StopAt : public pc::PaceHook {
  public:
    explicit StopAt(pc::Time t) : at_(t) {}
    void Pace(pc::Time now) override {
        if (now >= at_) throw pc::ProgramExit{0};
    }

  private:
    pc::Time at_;
};

pc::MachineConfig ShowConfig() {
    pc::MachineConfig config;
    config.currentDirectory = QUENMAR_BUILD_DIR;
    config.gusPresent = true;
    config.environment["ULTRASND"] = "240,3,3,5,5";
    config.clockStart = pc::TimeOfDay{21, 0, 0, 0};
    return config;
}

// The run's end time: the whole show, with the moment past its end.
pc::Time RunTo(pc::Time t) {
    NullSound sound;
    NullFrames frames;
    StopAt stop(t);
    pc::RunHooks hooks;
    hooks.audio.push_back(&sound);
    hooks.frames.push_back(&frames);
    hooks.prepare = [&stop](pc::Machine& m) { m.SetPaceHook(&stop); };
    return pc::RunProgram(ShowConfig(), &ProgramEntry, hooks).report.endTime;
}

void BM_SeekTo(benchmark::State& state, pc::Time t) {
    pc::Time reached = 0;
    for (auto _ : state) reached = RunTo(t);
    state.counters["reached_s"] = pc::ToSeconds(reached);
}

}  // namespace

int main(int argc, char** argv) {
    // The show's course, from a whole run.
    const pc::Time end = RunTo(pc::Time(1) << 62);
    std::vector<pc::Time> moments;
    for (const TimelineEvent& e : TimelineEvents()) {
        if (e.kind == TimelineEvent::Kind::kStart) moments.push_back(e.time);
    }
    for (pc::Time t = 20 * pc::kUnitsPerSecond; t < end; t += 20 * pc::kUnitsPerSecond) {
        moments.push_back(t);
    }
    moments.push_back(end - pc::kUnitsPerSecond);
    for (pc::Time t : moments) {
        const std::string name = "BM_SeekTo/" + std::to_string(pc::ToSeconds(t)).substr(0, 7) + "s";
        benchmark::RegisterBenchmark(name.c_str(), BM_SeekTo, t)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
