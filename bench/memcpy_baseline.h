#pragma once
// The yardstick of every frame benchmark: one plain 64 KB memcpy. Source and destination
// differ in their low 12 address bits, so the copy is not slowed by 4 KB aliasing (two
// buffers from the allocator would sit a whole number of pages apart, which makes this
// processor's memcpy of 64 KB some fifteen times slower than it is).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

inline void Memcpy64KBaseline(benchmark::State& state) {
    std::vector<uint8_t> space(3 * 65536, 1);
    uint8_t* src = space.data();
    uint8_t* dst = space.data() + 65536 + 2048;
    for (auto _ : state) {
        std::memcpy(dst, src, 65536);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
}

// The seconds of one such memcpy: the median of `rounds` timed batches.
inline double MeasureMemcpySeconds(int rounds, int batch) {
    std::vector<uint8_t> space(3 * 65536, 1);
    uint8_t* src = space.data();
    uint8_t* dst = space.data() + 65536 + 2048;
    std::vector<double> samples;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < batch; ++i) {
            std::memcpy(dst, src, 65536);
            benchmark::DoNotOptimize(dst);
            benchmark::ClobberMemory();
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        samples.push_back(took.count() / batch);
    }
    std::nth_element(samples.begin(), samples.begin() + rounds / 2, samples.end());
    return samples[size_t(rounds / 2)];
}

// Runs `body` once per iteration (given the iteration's number) and reports its time as a
// number of memcpys of `memcpySeconds` each.
template <typename Body>
void MeasureInMemcpys(benchmark::State& state, double memcpySeconds, Body body) {
    int64_t iterations = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        body(iterations++);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.counters["memcpys"] =
        took.count() / double(std::max<int64_t>(iterations, 1)) / memcpySeconds;
}
