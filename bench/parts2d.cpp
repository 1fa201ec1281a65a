// One frame of each 2D part without its retrace wait, and their main steps on their own, each
// as a ratio to a plain 64 KB memcpy measured in the same run (the "memcpys" column: how many
// such copies the frame or step costs). The reference loops beside the fast ones show what the
// fast versions gain. Run with --benchmark_repetitions=N for medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/font.h"
#include "base/globals.h"
#include "base/palette.h"
#include "bench/memcpy_baseline.h"
#include "bench/show_start.h"
#include "parts/building_blocks.h"
#include "parts/first_bump_part.h"
#include "parts/greetings_part.h"
#include "parts/second_bump_part.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "xms/xms.h"

namespace {

// Runs `body` once per iteration and reports its time as a number of memcpys, the memcpy
// measured right before each benchmark.
template <typename Body>
void Measure(benchmark::State& state, Body body) {
    MeasureInMemcpys(state, MeasureMemcpySeconds(21, 100), body);
}

// --- the steps, on the buffers as the parts fill them ----------------------------------------

// The first bump part at t = 300: its relief in bufSeg[3], the light map in bufSeg[2].
void PrepareFirstBump() {
    FirstBumpSetUp(1);
    FirstBumpDraw(300);
}
// The second bump part at t = 300: the warp window in bufSeg[1] again, the displaced picture
// in bufSeg[2], the lit frame drawn once so that the screen holds a picture.
void PrepareSecondBump() {
    SecondBumpSetUp(1);
    SecondBumpDraw(300);
    SecondBumpShow(1, 300);
    XmsGetWindow(xmsHandle[2], uint32_t(warpRow[100] * 1280 + warpColumn[100] * 2), 0, bufSeg[1],
                 64000);
}
// The greetings part at t = 300: the lit picture in bufSeg[2], the tunnel table in bufSeg[1].
void PrepareGreetings() {
    GreetingsSetUp();
    GreetingsDraw(300);
    XmsGet(xmsHandle[3], 0, 0, bufSeg[1], 64000);
}

template <void (*Step)(int16_t, int16_t, uint16_t, uint16_t, uint16_t)>
void BM_BumpFrame(benchmark::State& state) {
    PrepareFirstBump();
    Measure(state, [](int64_t i) {
        const uint8_t k = uint8_t(i);
        Step(spotColumn[k], spotRow[k], bufSeg[3], bufSeg[1], bufSeg[2]);
    });
}
BENCHMARK(BM_BumpFrame<BumpFrame>)->Name("BumpFrame");

// The same with a map that is not the light map (one byte changed): every value looked up.
void BM_BumpFrameOtherMap(benchmark::State& state) {
    PrepareFirstBump();
    pc::Seg(bufSeg[2])[0] = 1;
    Measure(state, [](int64_t i) {
        const uint8_t k = uint8_t(i);
        BumpFrame(spotColumn[k], spotRow[k], bufSeg[3], bufSeg[1], bufSeg[2]);
    });
}
BENCHMARK(BM_BumpFrameOtherMap)->Name("BumpFrameOtherMap");
BENCHMARK(BM_BumpFrame<BumpFrameReference>)->Name("BumpFrameReference");

template <void (*Step)(int16_t, int16_t, uint16_t, uint16_t, uint16_t)>
void BM_BumpLightWrapped(benchmark::State& state) {
    PrepareGreetings();
    Measure(state, [](int64_t i) {
        const uint8_t k = uint8_t(i);
        Step(driftTable[k], wave[k], bufSeg[0], bufSeg[2], bufSeg[3]);
    });
}
BENCHMARK(BM_BumpLightWrapped<BumpLightWrapped>)->Name("BumpLightWrapped");
BENCHMARK(BM_BumpLightWrapped<BumpLightWrappedReference>)->Name("BumpLightWrappedReference");

template <void (*Step)(uint16_t, uint16_t, uint16_t)>
void BM_DisplaceImage(benchmark::State& state) {
    PrepareSecondBump();
    Measure(state, [](int64_t) { Step(bufSeg[0], bufSeg[2], bufSeg[1]); });
}
BENCHMARK(BM_DisplaceImage<DisplaceImage>)->Name("DisplaceImage");
BENCHMARK(BM_DisplaceImage<DisplaceImageReference>)->Name("DisplaceImageReference");

template <void (*Step)(uint16_t, uint16_t, uint16_t)>
void BM_TunnelMerge(benchmark::State& state) {
    PrepareGreetings();
    Measure(state, [](int64_t) { Step(bufSeg[2], bufSeg[4], bufSeg[1]); });
}
BENCHMARK(BM_TunnelMerge<TunnelMerge>)->Name("TunnelMerge");
BENCHMARK(BM_TunnelMerge<TunnelMergeReference>)->Name("TunnelMergeReference");

template <void (*Step)(uint16_t, uint16_t, uint16_t)>
void BM_BlendWithScreen(benchmark::State& state) {
    PrepareSecondBump();
    Measure(state, [](int64_t) { Step(bufSeg[1], bufSeg[2], kScreenSeg); });
}
BENCHMARK(BM_BlendWithScreen<BlendWithScreen>)->Name("BlendWithScreen");
BENCHMARK(BM_BlendWithScreen<BlendWithScreenReference>)->Name("BlendWithScreenReference");

void BM_ScrollBackground(benchmark::State& state) {
    PrepareSecondBump();
    Measure(state, [](int64_t) { ScrollBackground(); });
}
BENCHMARK(BM_ScrollBackground)->Name("ScrollBackground");

template <void (*Step)(uint16_t, uint16_t)>
void BM_CombineRotated(benchmark::State& state) {
    PrepareFirstBump();
    Measure(state, [](int64_t) { Step(bufSeg[1], kScreenSeg); });
}
BENCHMARK(BM_CombineRotated<CombineRotated>)->Name("CombineRotated");
BENCHMARK(BM_CombineRotated<CombineRotatedReference>)->Name("CombineRotatedReference");

template <void (*Step)(uint16_t, uint16_t)>
void BM_SaturatingAdd(benchmark::State& state) {
    PrepareFirstBump();
    Measure(state, [](int64_t) { Step(bufSeg[0], bufSeg[4]); });
}
BENCHMARK(BM_SaturatingAdd<SaturatingAdd>)->Name("SaturatingAdd");
BENCHMARK(BM_SaturatingAdd<SaturatingAddReference>)->Name("SaturatingAddReference");

void BM_DimLayers(benchmark::State& state) {
    PrepareGreetings();
    Measure(state, [](int64_t) { DimLayers(bufSeg[4]); });
}
BENCHMARK(BM_DimLayers)->Name("DimLayers");

void BM_DrawText(benchmark::State& state) {
    PrepareSecondBump();
    Measure(state, [](int64_t) { DrawText(0, 50, 0, "THE STONE LIES STILL", bufSeg[1]); });
}
BENCHMARK(BM_DrawText)->Name("DrawText20");

void BM_PaletteUpload(benchmark::State& state) {
    PrepareFirstBump();
    Measure(state, [](int64_t) { SetPaletteBlend(16, 0, 64); });
}
BENCHMARK(BM_PaletteUpload)->Name("PaletteUpload");

void BM_XmsGetWindow(benchmark::State& state) {
    PrepareFirstBump();
    Measure(state, [](int64_t) { XmsGetWindow(xmsHandle[0], 50 * 1280, 0, bufSeg[3], 64000); });
}
BENCHMARK(BM_XmsGetWindow)->Name("XmsGetWindow");

// --- whole frames, after the part's own set-up ----------------------------------------------

// t runs through the ticks from `first`, wrapping before `last`, one frame per iteration.
template <typename Frame>
void RunFrames(benchmark::State& state, int32_t first, int32_t last, Frame frame) {
    Measure(state, [&](int64_t i) { frame(first + int32_t(i % (last - first))); });
}

void BM_FirstBumpFrame(benchmark::State& state) {
    const uint8_t mode = uint8_t(state.range(0));
    FirstBumpSetUp(mode);
    // Mode 1 uploads its colours only while fading: take the frames of the fade-in.
    RunFrames(state, 0, mode == 1 ? 64 : 764, [mode](int32_t t) {
        FirstBumpDraw(t);
        FirstBumpShow(mode, t);
    });
}
BENCHMARK(BM_FirstBumpFrame)->Name("FirstBumpFrame")->Arg(1)->Arg(2);

void BM_SecondBumpFrame(benchmark::State& state) {
    const uint8_t mode = uint8_t(state.range(0));
    SecondBumpSetUp(mode);
    // The middle of the poem's first line: 20 glyphs at most, all drawn.
    RunFrames(state, 113, 187, [mode](int32_t t) {
        SecondBumpDraw(t);
        SecondBumpShow(mode, t);
    });
}
BENCHMARK(BM_SecondBumpFrame)->Name("SecondBumpFrame")->Arg(1)->Arg(2);

void BM_GreetingsFrame(benchmark::State& state) {
    GreetingsSetUp();
    // The windows of the first names, with their text.
    RunFrames(state, 176, 183, [](int32_t t) {
        GreetingsDraw(t);
        GreetingsShow(t);
    });
}
BENCHMARK(BM_GreetingsFrame)->Name("GreetingsFrame");

}  // namespace

BENCHMARK(Memcpy64KBaseline);

int main(int argc, char** argv) {
    return RunBenchmarksAfterStartUp(argc, argv);
}
