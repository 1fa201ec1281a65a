// The opening part: the built-in mesh, environment-mapped and turning about all three axes with
// a ring of 16 glow sprites, in the low nibble over a scrolling, warped and bump-lit picture in
// the high nibble. The two layers fade in and out on their own: background in, object in,
// background out, object out.
#include "parts/opening_part.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

#include "base/globals.h"
#include "base/palette.h"
#include "base/tick_clock.h"
#include "base/timeline.h"
#include "data/builtin_mesh.h"
#include "parts/building_blocks.h"
#include "parts/parts.h"
#include "parts/second_bump_part.h"
#include "platform/pc.h"
#include "render3d/face_list.h"
#include "render3d/fillers.h"
#include "render3d/scene.h"
#include "render3d/transform.h"

namespace {

constexpr int32_t kEndTick = 1364;
// Each layer fades in and out over 64 ticks of its own: the background in from tick 0, the
// object in from 500, the background out from 1000, the object out from 1300 to the end.
constexpr int32_t kFadeTicks = 64;
constexpr int32_t kObjectInFrom = 500;
constexpr int32_t kBackgroundOutFrom = 1000;
constexpr int32_t kObjectOutFrom = kEndTick - kFadeTicks;  // 1300
constexpr uint16_t kMeshVertices = kBuiltinVertexCount;    // 130
constexpr uint16_t kTriangles = kBuiltinFaceCount;         // 256
constexpr uint16_t kSprites = 16;
constexpr int16_t kSpriteSize = 22;
constexpr double kRingRadius = 120;

}  // namespace

bool SetupOpeningScene() {
    viewOffsetX = 0;
    viewOffsetY = 0;
    viewOffsetZ = -256;
    rootNode = SceneNode{};
    rootNode.childCount = 1;
    rootNode.children[0] = 0;
    SceneNode& mesh = sceneNodes[0];
    mesh.kind = MeshNode;
    mesh.position = mesh.pivot = NodeVector{0, 0, 0};
    mesh.angleA = mesh.angleB = mesh.angleC = 0;
    mesh.firstVertex = 0;
    mesh.vertexCount = kMeshVertices;
    mesh.childCount = 1;
    mesh.children[0] = 1;
    SceneNode& ring = sceneNodes[1];
    ring = SceneNode{};
    ring.kind = SpriteNode;
    ring.firstVertex = kMeshVertices;
    ring.vertexCount = kSprites;
    ring.spriteSize = kSpriteSize;

    triangleCount = kTriangles;
    if (!MeshAlloc(kSprites, kMeshVertices, kTriangles + kSprites)) return false;
    std::memcpy(meshVertices, builtinVertices, sizeof builtinVertices);
    std::memcpy(meshFaces, builtinFaces, sizeof builtinFaces);
    // The sprites lie on a circle in the mesh's z = 0 plane, 22.5 degrees apart from (120, 0, 0);
    // the z term, a sine of a whole multiple of pi, rounds to 0.
    for (uint16_t i = 0; i < kSprites; ++i) {
        const double angle = 2 * std::numbers::pi * i / kSprites;
        meshFaces[kTriangles + i] =
            MeshFace{uint16_t(kMeshVertices + i), uint16_t(kMeshVertices + kSprites + i), 0};
        meshVertices[kMeshVertices + i] =
            MeshVertex{int16_t(RoundHalfAway(kRingRadius * std::cos(angle))),
                       int16_t(RoundHalfAway(kRingRadius * std::sin(angle))),
                       int16_t(RoundHalfAway(20 * std::sin(16 * std::numbers::pi * i / 16)))};
    }
    return true;
}

void MixPalette(uint8_t a, uint8_t b, uint8_t out[768]) {
    for (int i = 0; i < 768; ++i) {
        const int u = palette[i] * a / 64;
        const int w = targetPalette[i] * b / 64;
        const int v = (u + w) / 2;
        out[i] = uint8_t(v > 63 ? 63 : v);
    }
}

void SetPaletteMix(uint8_t a, uint8_t b) {
    uint8_t colours[768];
    MixPalette(a, b, colours);
    UploadPalette(colours);
}

bool OpeningColours(int32_t t, uint8_t& a, uint8_t& b) {
    if (t < kFadeTicks) {  // the background fades in, the object's layer black
        a = 0;
        b = uint8_t(t);
    } else if (t > kObjectInFrom && t < kObjectInFrom + kFadeTicks) {  // the object fades in
        a = uint8_t(t - kObjectInFrom);
        b = 64;
    } else if (t > kBackgroundOutFrom && t < kBackgroundOutFrom + kFadeTicks) {
        // the background fades out
        a = 64;
        b = uint8_t(kBackgroundOutFrom + kFadeTicks - t);
    } else if (t > kObjectOutFrom && t < kEndTick) {  // the object fades out
        a = uint8_t(kEndTick - t);
        b = 0;
    } else {
        return false;
    }
    return true;
}

bool OpeningSetUp() {
    if (!SetupOpeningScene()) return false;
    for (int i = 0; i < 4; ++i) std::memset(pc::Seg(bufSeg[i]), 0, 65536);
    BuildLightMap();

    // The background's gradient in targetPalette (high-nibble layout), the object's in palette.
    BuildGradientPalette(5, 0, -5, 40, 30, 45);
    CopyGradientToTarget();
    BuildGradientPalette(5, 0, -5, 40, 30, 65);
    // Both layers doubled and lifted by 12: SetPaletteMix halves their sum.
    for (int i = 0; i < 768; ++i) {
        palette[i] = uint8_t(2 * palette[i] + 12);
        targetPalette[i] = uint8_t(2 * targetPalette[i] + 12);
    }
    ComputeVertexNormals();
    BuildSinTables();
    TileBackground();

    // The object's texture: the high four bits of the background's square of textureTile,
    // repeated 4 x 4 times, averaged with the light map; then the light map moves to the high
    // nibble, where the bump lighting reads it.
    const uint8_t* aux = pc::Seg(auxSeg);
    uint8_t* texture = pc::Seg(bufSeg[4]);
    uint8_t* light = pc::Seg(bufSeg[3]);
    for (int r = 0; r < 256; ++r) {
        for (int c = 0; c < 256; ++c)
            texture[r * 256 + c] = aux[(r % 64) * 256 + 128 + c % 64] >> 4;
    }
    for (int o = 0; o < 65536; ++o) {
        texture[o] = uint8_t((light[o] + texture[o]) / 2);
        light[o] = uint8_t(light[o] * 16);
    }
    StoreGlowSprite(auxSeg, GlowScale::kQuarter);
    FillMotionTables();
    SetPaletteMix(0, 0);
    return true;
}

void OpeningDraw(int32_t t) {
    const uint8_t k = uint8_t(t / 3);
    DisplacedBumpFrame(warpRow[k], warpColumn[k], lightX[k], lightY[k]);
    TransformScene();
    BuildFaceList();
    SortFaces(int16_t(visibleCount));
    spriteTexture = auxSeg;
    DrawObjectMapped(bufSeg[1], bufSeg[4]);
}

void OpeningShow(int32_t t) {
    CopyInnerFrame(bufSeg[1], kScreenSeg);
    uint8_t a, b;
    if (OpeningColours(t, a, b)) SetPaletteMix(a, b);
    ScrollBackground();
    // One 256th of a turn about each axis per tick, from the next frame on; the sprite ring
    // turns with its parent.
    const uint8_t spin = uint8_t(t);
    sceneNodes[0].angleA = sceneNodes[0].angleB = sceneNodes[0].angleC = spin;
}

void OpeningCleanUp() {
    MeshFree();
}

void OpeningPart() {
    if (escapePressed) {
        TimelineEnd("entry-esc", 0);
        return;
    }
    if (!OpeningSetUp()) {
        SkipRunForMemory("opening scene");
        return;
    }
    ResetTicks();
    std::optional<RunEnd> end;
    int32_t t = 0;
    while (!end) {
        t = GetTicks();
        OpeningDraw(t);
        WaitRetrace();
        OpeningShow(t);
        end = FrameEnd(t, kEndTick);
    }
    // The screen keeps the last frame and the DAC the last colours.
    OpeningCleanUp();
    TimelineEnd(*end, t);
}
