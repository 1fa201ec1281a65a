// The platform must never be what limits a frame: one palette upload (768 DAC writes through
// the port bus) and one 64,000-byte XmsGetWindow, each against a plain 64 KB memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/palette.h"
#include "bench/memcpy_baseline.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "show/reset.h"
#include "xms/xms.h"

namespace {

BENCHMARK(Memcpy64KBaseline);

struct ShowMachine {
    ShowMachine() : machine(pc::MachineConfig{}) {
        pc::SetCurrentMachine(&machine);
        ResetShowState();
    }
    ~ShowMachine() { pc::SetCurrentMachine(nullptr); }
    pc::Machine machine;
};

void BM_PaletteUpload(benchmark::State& state) {
    ShowMachine m;
    for (int i = 0; i < 768; ++i) {
        palette[i] = uint8_t(i % 64);
        targetPalette[i] = uint8_t(63 - i % 64);
    }
    for (auto _ : state) SetPaletteBlend(16, 2, 60);
}
BENCHMARK(BM_PaletteUpload);

void BM_XmsGetWindow(benchmark::State& state) {
    ShowMachine m;
    XmsDetect();
    uint16_t handle = 0;
    XmsAlloc(handle, 256);
    std::memset(m.machine.Xms().BlockData(handle), 7, 256 * 1024);
    const uint16_t seg = pc::DosAllocate(4096).segment;
    for (auto _ : state) {
        XmsGetWindow(handle, 37 * 1280 + 20 * 2, 0, seg, 64000);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_XmsGetWindow);

}  // namespace

BENCHMARK_MAIN();
