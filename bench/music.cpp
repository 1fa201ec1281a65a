// The music's cost, on the show's own module (data/module.lzw):
//   - the player's interrupt, per tick, with the card emulated and with no card at all (the
//     average over the song's rows and ticks, to be set against the 20 ms of a tick);
//   - the whole song synthesized on the emulated GUS (the player's interrupts and the card's
//     fourteen voices in virtual time) as a multiple of real time, beside openmpt123 rendering
//     the same module, converted to the standard format, to a WAV file with the comparison's
//     flags, in the same iteration: "ours_x_realtime", "openmpt_x_realtime" and their "ratio".
// Both render the song ten times over, so that openmpt123's start-up counts for little.
// A 64 KB memcpy is the yardstick.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bench/memcpy_baseline.h"
#include "platform/gf1.h"
#include "tests/music/module_render.h"
#include "tools/lib/module_format.h"

namespace {

BENCHMARK(Memcpy64KBaseline);

constexpr int kPasses = 10;

const std::vector<uint8_t>& ShowModule() {
    static const std::vector<uint8_t> module = [] {
        std::ifstream in(std::string(QUENMAR_SOURCE_DIR) + "/data/module.lzw", std::ios::binary);
        const std::vector<uint8_t> packed((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
        std::vector<uint8_t> bytes;
        std::string error;
        if (!tools::UnpackHeaderlessStream(packed, bytes, error)) bytes.clear();
        return bytes;
    }();
    return module;
}

// Takes the samples and keeps nothing but a checksum.
class NullSink : public pc::AudioSink {
  public:
    void Samples(int64_t, const int16_t* stereo, size_t frames) override {
        for (size_t i = 0; i < 2 * frames; i += 64) sum += stereo[i];
    }
    int64_t sum = 0;
};

void BM_PlayerInterrupt(benchmark::State& state) {
    const bool card = state.range(0) != 0;
    if (ShowModule().empty()) return state.SkipWithError("data/module.lzw does not unpack");
    pc::Machine machine(pc::MachineConfig{});
    pc::Gf1 gus(machine, machine.Audio(), 0x240);
    NullSink sink;
    if (card) {
        gus.Attach(machine.Bus());
        machine.SetAudioSource(&gus);
        machine.Audio().AddSink(&sink);
    }
    pc::SetCurrentMachine(&machine);
    ResetShowState();
    gusPort = 0x240;
    uint16_t seg = 0;
    DosAlloc(seg, 4096);
    std::memcpy(pc::Seg(seg), ShowModule().data(), std::min<size_t>(ShowModule().size(), 65536));
    GusReset();
    InitPlayer();
    LoadModule(seg);
    for (auto _ : state) PlayerInterrupt();
    pc::SetCurrentMachine(nullptr);
}
BENCHMARK(BM_PlayerInterrupt)->Arg(1)->Arg(0)->ArgName("card");

void BM_SynthesisAgainstOpenMpt(benchmark::State& state) {
    if (ShowModule().empty()) return state.SkipWithError("data/module.lzw does not unpack");
    if (!test::OpenMptInstalled()) return state.SkipWithError("openmpt123 is not installed");
    tools::Module module;
    std::string error;
    if (!tools::ParseModule(ShowModule().data(), ShowModule().size(), module, error)) {
        return state.SkipWithError(error.c_str());
    }
    std::vector<std::string> warnings;
    const std::vector<uint8_t> standard = tools::ConvertToStandardModule(module, warnings);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("quenmar-bench-" + std::to_string(::getpid()) + ".mod"))
                                 .string();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(standard.data()), std::streamsize(standard.size()));
    }
    const double song_s = test::OpenMptDuration_s(path);
    if (song_s <= 0) return state.SkipWithError("openmpt123 reports no duration");
    const std::string command = std::string("openmpt123 ") + test::OpenMptFlags() + " --repeat " +
                                std::to_string(kPasses - 1) + " -- '" + path + "' > /dev/null 2>&1";
    using Clock = std::chrono::steady_clock;
    double ours_s = 0, theirs_s = 0;
    for (auto _ : state) {
        NullSink sink;
        const auto t0 = Clock::now();
        test::RenderWithShowPlayer(ShowModule(), kPasses * song_s, &sink);
        const auto t1 = Clock::now();
        if (std::system(command.c_str()) != 0) return state.SkipWithError("openmpt123 failed");
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(sink.sum);
        ours_s += std::chrono::duration<double>(t1 - t0).count();
        theirs_s += std::chrono::duration<double>(t2 - t1).count();
    }
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".wav");
    const double music_s = kPasses * song_s * double(state.iterations());
    state.counters["song_s"] = song_s;
    state.counters["ours_x_realtime"] = music_s / ours_s;
    state.counters["openmpt_x_realtime"] = music_s / theirs_s;
    state.counters["ratio"] = theirs_s / ours_s;
}
BENCHMARK(BM_SynthesisAgainstOpenMpt)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
