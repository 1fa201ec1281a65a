#pragma once
// The yardstick of every frame benchmark: one plain 64 KB memcpy. Source and destination
// differ in their low 12 address bits, so the copy is not slowed by 4 KB aliasing (two
// buffers from the allocator would sit a whole number of pages apart, which makes this
// processor's memcpy of 64 KB some fifteen times slower than it is).
#include <benchmark/benchmark.h>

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
