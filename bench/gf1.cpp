// The GF1 synthesizer's cost: one second of sound per iteration, as a multiple of real time
// ("x_realtime") and per output sample ("ns_per_sample"), for the show's case (four voices playing
// looping samples, ten stopped at volume 0), for all fourteen voices playing, and for the
// reference mixer on the show's case. A 64 KB memcpy is the yardstick.
#include "platform/gf1.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/machine.h"
#include "platform/port_bus.h"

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

class ManualClock : public pc::Clock {
  public:
    pc::Time Now() const override { return now; }
    pc::Time now = 0;
};

// Takes the samples and keeps nothing but a checksum.
class NullSink : public pc::AudioSink {
  public:
    void Samples(int64_t, const int16_t* stereo, size_t frames) override {
        for (size_t i = 0; i < 2 * frames; i += 64) sum += stereo[i];
    }
    int64_t sum = 0;
};

// A card at 220h programmed as the player leaves it: every voice stopped at volume 0 on the
// silence at address 0, then `playing` voices looping samples of a few thousand bytes at
// tracker pitches.
struct Rig {
    explicit Rig(int playing, bool reference) : gus(clock, out, 0x220) {
        out.AddSink(&sink);
        gus.Attach(bus);
        gus.UseReferenceMixer(reference);
        Byte(0x4C, 0x00);
        Byte(0x4C, 0x01);
        Byte(0x0E, 0xCD);
        for (uint32_t a = 0; a < 20000; ++a) {
            const double v = 90 * std::sin(a * 0.05) + 30 * std::sin(a * 0.31);
            Poke(100 + a, uint8_t(int8_t(std::lround(v))));
        }
        for (int v = 0; v < 14; ++v) {
            Select(v);
            Word(0x09, 0x1500);
            Address(0x02, 0);
            Address(0x0A, 0);
            Address(0x04, 17);
            Byte(0x00, 0x03);
        }
        const uint16_t frequencies[] = {194, 388, 97, 258, 145, 516, 230, 172};
        for (int v = 0; v < playing; ++v) {
            const uint32_t start = 100 + uint32_t(v) * 1300;
            Select(v);
            Word(0x01, frequencies[v % 8]);
            Byte(0x0C, uint8_t(v % 2 ? 8 : 7));
            Word(0x09, 0xF000 + uint16_t(v) * 0x100);
            Address(0x02, start + 600);
            Address(0x0A, start);
            Address(0x04, start + 600 + 700 + uint32_t(v) * 13);
            Byte(0x00, 0x08);
        }
        bus.Out8(0x220, 0x01);
        Byte(0x4C, 0x07);
    }
    void Select(int voice) { bus.Out8(0x322, uint8_t(voice)); }
    void Word(uint8_t reg, uint16_t value) {
        bus.Out8(0x323, reg);
        bus.Out16(0x324, value);
    }
    void Byte(uint8_t reg, uint8_t value) {
        bus.Out8(0x323, reg);
        bus.Out8(0x325, value);
    }
    void Address(uint8_t highReg, uint32_t a) {
        Word(highReg, uint16_t(a >> 7));
        Word(uint8_t(highReg + 1), uint16_t((a & 127) << 9));
    }
    void Poke(uint32_t address, uint8_t value) {
        Word(0x43, uint16_t(address));
        Byte(0x44, uint8_t(address >> 16));
        bus.Out8(0x327, value);
    }

    ManualClock clock;
    pc::AudioOut out;
    NullSink sink;
    pc::PortBus bus;
    pc::Gf1 gus;
};

void RenderSeconds(benchmark::State& state, int playing, bool reference) {
    Rig rig(playing, reference);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        rig.clock.now += pc::kUnitsPerSecond;
        rig.gus.RenderUntil(rig.clock.now);
    }
    const double elapsed_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(rig.sink.sum);
    const double audio_s = double(state.iterations());
    state.counters["x_realtime"] = audio_s / elapsed_s;
    state.counters["ns_per_sample"] = elapsed_s * 1e9 / (audio_s * 44100);
}

void BM_Gf1ShowCase(benchmark::State& state) {
    RenderSeconds(state, 4, false);
}
BENCHMARK(BM_Gf1ShowCase)->Unit(benchmark::kMillisecond);

void BM_Gf1FourteenVoices(benchmark::State& state) {
    RenderSeconds(state, 14, false);
}
BENCHMARK(BM_Gf1FourteenVoices)->Unit(benchmark::kMillisecond);

void BM_Gf1ShowCaseReferenceMixer(benchmark::State& state) {
    RenderSeconds(state, 4, true);
}
BENCHMARK(BM_Gf1ShowCaseReferenceMixer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
