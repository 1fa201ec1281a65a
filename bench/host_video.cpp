// The host's work per recorded frame, beside the machine's: a 320 x 200 picture scaled into a
// 1440 x 1080 Y'CbCr frame of the video to share, and a frame encoded as PNG for --frames, each
// as a ratio to a plain 64 KB memcpy measured in the same run (the "memcpys" column) and in
// time. A frame of the show takes the machine far less (bench_parts2d).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "bench/memcpy_baseline.h"
#include "formats/png.h"
#include "host/video_scaler.h"

namespace {

// A picture of blocks with edges everywhere, as busy as the show's get.
struct Picture {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(320 * 200);
    std::array<uint8_t, 768> dac{};
    Picture() {
        std::srand(3);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i / 3 * 7 + std::rand() % 5);
        for (uint8_t& c : dac) c = uint8_t(std::rand() % 64);
    }
};

void BM_ShareFrame(benchmark::State& state) {
    const Picture picture;
    host::SharpYuvScaler scaler(int(state.range(0)), int(state.range(1)));
    std::vector<uint8_t> out(scaler.FrameBytes());
    MeasureInMemcpys(state, MeasureMemcpySeconds(21, 100), [&](int64_t) {
        scaler.Convert(picture.pixels.data(), picture.dac.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_ShareFrame)
    ->Name("ShareFrame")
    ->Args({1440, 1080})
    ->Args({1920, 1440})
    ->Unit(benchmark::kMillisecond);

void BM_PngFrame(benchmark::State& state) {
    const Picture picture;
    std::array<uint8_t, 768> palette8{};
    for (size_t i = 0; i < 768; ++i) palette8[i] = uint8_t(picture.dac[i] * 4);
    MeasureInMemcpys(state, MeasureMemcpySeconds(21, 100), [&](int64_t) {
        benchmark::DoNotOptimize(formats::EncodePng(320, 200, picture.pixels.data(), palette8));
    });
}
BENCHMARK(BM_PngFrame)->Name("PngFrame")->Unit(benchmark::kMillisecond);

BENCHMARK(Memcpy64KBaseline);

}  // namespace

BENCHMARK_MAIN();
