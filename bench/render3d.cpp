// The 3D parts: one frame of the opening and of each text-and-object variant without its
// retrace wait, and the renderer's stages on their own (TransformScene, the face list with its
// sort, each drawing routine), each as a ratio to a plain 64 KB memcpy measured in the same run
// (the "memcpys" column). Last, the whole silent show rendered headless in virtual time: its
// length in machine seconds over the host seconds it took (the "x_realtime" column).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/globals.h"
#include "bench/memcpy_baseline.h"
#include "bench/show_start.h"
#include "parts/opening_part.h"
#include "parts/text_object_part.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/runner.h"
#include "render3d/face_list.h"
#include "render3d/fillers.h"
#include "render3d/scene.h"
#include "render3d/transform.h"
#include "show/entry.h"

namespace {

pc::Machine* showMachine = nullptr;
double memcpySeconds = 0;

// Runs `body` once per iteration and reports its time as a number of memcpys.
template <typename Body>
void Measure(benchmark::State& state, Body body) {
    MeasureInMemcpys(state, memcpySeconds, body);
}

// t runs through the ticks from `first`, wrapping before `last`, one frame per iteration.
int32_t Tick(int64_t i, int32_t first, int32_t last) {
    return first + int32_t(i % (last - first));
}

// --- whole frames, after the part's own set-up ----------------------------------------------

// The middle of the opening, both layers at full strength (no colour upload), and its last
// fade (an upload every frame).
void BM_OpeningFrame(benchmark::State& state) {
    const int32_t first = int32_t(state.range(0)), last = int32_t(state.range(1));
    OpeningSetUp();
    Measure(state, [&](int64_t i) {
        const int32_t t = Tick(i, first, last);
        OpeningDraw(t);
        OpeningShow(t);
    });
    OpeningCleanUp();
}
BENCHMARK(BM_OpeningFrame)->Name("OpeningFrame")->Args({564, 1000})->Args({1301, 1364});

void BM_TextObjectFrame(benchmark::State& state) {
    const uint8_t variant = uint8_t(state.range(0));
    TextObjectSetUp(variant);
    TextObjectPhaseStart();
    Measure(state, [&](int64_t i) {
        const int32_t t = Tick(i, 0, 1500);
        TextObjectDraw(variant, t);
        TextObjectShow(variant, t);
    });
    TextObjectCleanUp();
}
BENCHMARK(BM_TextObjectFrame)->Name("TextObjectFrame")->Arg(1)->Arg(2)->Arg(3);

// --- the renderer's stages, on the scenes of the parts ----------------------------------------

// The scene of a part turned to tick t, its list built and sorted.
void PrepareScene(bool opening, uint8_t variant, int32_t t) {
    if (opening) {
        OpeningShow(t);  // sets the turn
    } else {
        TextObjectShow(variant, t);
    }
    TransformScene();
    BuildFaceList();
    SortFaces(int16_t(visibleCount));
}

void BM_TransformScene(benchmark::State& state) {
    const bool opening = state.range(0) == 0;
    const uint8_t variant = uint8_t(state.range(0));
    opening ? (void)OpeningSetUp() : (void)TextObjectSetUp(variant);
    Measure(state, [&](int64_t i) {
        const uint8_t spin = uint8_t(i);
        sceneNodes[0].angleA = sceneNodes[0].angleB = sceneNodes[0].angleC = spin;
        TransformScene();
    });
    MeshFree();
}
BENCHMARK(BM_TransformScene)->Name("TransformScene")->Arg(0)->Arg(1)->Arg(3);

void BM_FaceListAndSort(benchmark::State& state) {
    const bool opening = state.range(0) == 0;
    const uint8_t variant = uint8_t(state.range(0));
    opening ? (void)OpeningSetUp() : (void)TextObjectSetUp(variant);
    PrepareScene(opening, variant, 700);
    Measure(state, [](int64_t) {
        BuildFaceList();
        SortFaces(int16_t(visibleCount));
    });
    MeshFree();
}
BENCHMARK(BM_FaceListAndSort)->Name("FaceListAndSort")->Arg(0)->Arg(1)->Arg(3);

void BM_DrawObjectMapped(benchmark::State& state) {
    OpeningSetUp();
    PrepareScene(true, 0, 700);
    spriteTexture = auxSeg;
    Measure(state, [](int64_t) { DrawObjectMapped(bufSeg[1], bufSeg[4]); });
    OpeningCleanUp();
}
BENCHMARK(BM_DrawObjectMapped)->Name("DrawObjectMapped");

void BM_DrawObjectShaded(benchmark::State& state) {
    const uint8_t variant = uint8_t(state.range(0));
    TextObjectSetUp(variant);
    TextObjectPhaseStart();
    PrepareScene(false, variant, 700);
    drawTarget = bufSeg[0];
    drawTexture = bufSeg[1];
    spriteTexture = bufSeg[3];
    Measure(state, [](int64_t) { DrawObjectShaded(); });
    MeshFree();
}
BENCHMARK(BM_DrawObjectShaded)->Name("DrawObjectShaded")->Arg(1)->Arg(2)->Arg(3);

// The lit triangles of DrawObjectShaded alone, without their corners' set-up, on the visible
// list of the scene at tick 700; with the fill of the processor and with the step-by-step one.
template <void (*Fill)(LitCorner, LitCorner, LitCorner, const uint8_t*, uint8_t*)>
void BM_LitTriangles(benchmark::State& state) {
    const uint8_t variant = uint8_t(state.range(0));
    TextObjectSetUp(variant);
    TextObjectPhaseStart();
    PrepareScene(false, variant, 700);
    const int16_t light[3] = {181, 181, 0};  // the show's light (50, 50, 0) at length 256
    std::vector<std::array<LitCorner, 3>> triangles;
    for (uint32_t k = 1; k <= visibleCount; ++k) {
        const uint16_t f = visibleFaces[k];
        if (f >= triangleCount) continue;
        std::array<LitCorner, 3> corners;
        const uint16_t index[3] = {meshFaces[f].i0, meshFaces[f].i1, meshFaces[f].i2};
        for (int c = 0; c < 3; ++c) {
            const uint16_t i = index[c];
            corners[size_t(c)] = LitCorner{
                screenVertices[i].sx, screenVertices[i].sy, texCoords[i].s, texCoords[i].t,
                CornerIntensity(light, mapCoords[i].u, mapCoords[i].v, mapCoords[i].w)};
        }
        triangles.push_back(corners);
    }
    const uint8_t* texture = pc::Seg(bufSeg[1]);
    uint8_t* target = pc::Seg(bufSeg[0]);
    Measure(state, [&](int64_t) {
        for (const auto& c : triangles) Fill(c[0], c[1], c[2], texture, target);
    });
    MeshFree();
}
BENCHMARK(BM_LitTriangles<FillTriangleLit>)->Name("FillTriangleLit")->Arg(1)->Arg(2)->Arg(3);
BENCHMARK(BM_LitTriangles<FillTriangleLitReference>)
    ->Name("FillTriangleLitReference")
    ->Arg(1)
    ->Arg(2)
    ->Arg(3);

// The colour uploads and the trail, the other steps of the frames.
void BM_SetPaletteMix(benchmark::State& state) {
    Measure(state, [](int64_t i) { SetPaletteMix(uint8_t(i % 65), 64); });
}
BENCHMARK(BM_SetPaletteMix)->Name("SetPaletteMix");

void BM_SetObjectPalette(benchmark::State& state) {
    Measure(state, [](int64_t i) { SetObjectPalette(uint8_t(i % 33)); });
}
BENCHMARK(BM_SetObjectPalette)->Name("SetObjectPalette");

void BM_TrailFrame(benchmark::State& state) {
    Measure(state, [](int64_t) { TrailFrame(bufSeg[0], bufSeg[2], kScreenSeg, false); });
}
BENCHMARK(BM_TrailFrame)->Name("TrailFrame");

// The credit names of variant 3, as a frame writes them over its picture: 29 glyphs.
void BM_CreditNames(benchmark::State& state) {
    Measure(state, [](int64_t) {
        AddText(72, 20, creditNames[0], bufSeg[0]);
        for (int i = 1; i < kCreditNames; ++i)
            AddText(10, uint16_t(20 + 32 * i), creditNames[i], bufSeg[0]);
    });
}
BENCHMARK(BM_CreditNames)->Name("CreditNames");

// The sprite fill on its own: 16 glow sprites of the opening's size, clipped and whole.
template <void (*Fill)(int16_t, int16_t, int16_t, int16_t, uint8_t*, const uint8_t*)>
void BM_Sprites(benchmark::State& state) {
    uint8_t* target = pc::Seg(bufSeg[0]);
    const uint8_t* sprite = pc::Seg(bufSeg[3]);
    Measure(state, [&](int64_t) {
        for (int k = 0; k < 16; ++k) {
            const int16_t x = int16_t(20 * k - 20), y = int16_t(12 * k - 10);
            Fill(x, y, int16_t(x + 22), int16_t(y + 22), target, sprite);
        }
    });
}
BENCHMARK(BM_Sprites<DrawSpriteBlend>)->Name("DrawSpriteBlend x16");
BENCHMARK(BM_Sprites<DrawSpriteBlendReference>)->Name("DrawSpriteBlendReference x16");

// --- the whole silent show --------------------------------------------------------------------

void BM_WholeSilentShow(benchmark::State& state) {
    double machineSeconds = 0, hostSeconds = 0;
    for (auto _ : state) {
        pc::MachineConfig config;
        config.currentDirectory = QUENMAR_BUILD_DIR;
        const auto start = std::chrono::steady_clock::now();
        const pc::RunResult result = pc::RunProgram(config, &ProgramEntry);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        hostSeconds += took.count();
        machineSeconds += pc::ToSeconds(result.report.endTime);
        if (result.report.exitCode != 0) state.SkipWithError("the show did not end cleanly");
    }
    pc::SetCurrentMachine(showMachine);  // RunProgram leaves no current machine behind
    state.counters["show_s"] = machineSeconds / double(state.iterations());
    state.counters["x_realtime"] = machineSeconds / hostSeconds;
}
BENCHMARK(BM_WholeSilentShow)->Name("WholeSilentShow")->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK(Memcpy64KBaseline);

int main(int argc, char** argv) {
    return RunBenchmarksAfterStartUp(argc, argv, [](pc::Machine& machine) {
        showMachine = &machine;
        memcpySeconds = MeasureMemcpySeconds(51, 200);
        std::printf("one 64 KB memcpy: %.3f us\n", memcpySeconds * 1e6);
    });
}
