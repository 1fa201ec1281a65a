// The text-and-object part, run three times: a still introduction (variant 1: three lines of
// text, variant 2: the logo) that waits for the music, then a lit, textured 3D object with glow
// sprites, each frame averaged with the last one shown so that moving things leave a trail,
// its 128 colours pulsing between two gradients. Variant 1 shows a large torus off the centre,
// variant 2 a thick torus turning in place, variant 3 a spiked ball moving away under the
// credit names.
#include "parts/text_object_part.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

#include "base/globals.h"
#include "base/palette.h"
#include "base/random.h"
#include "base/screen.h"
#include "base/tick_clock.h"
#include "base/timeline.h"
#include "data/font_glyphs.h"
#include "parts/building_blocks.h"
#include "parts/parts.h"
#include "parts/vector_loops.h"
#include "platform/pc.h"
#include "render3d/face_list.h"
#include "render3d/fillers.h"
#include "render3d/scene.h"
#include "render3d/transform.h"
#include "xms/xms.h"

uint8_t objectPalette[384];
uint8_t objectTargetPalette[384];
uint8_t pulseTable[256];

const std::string_view creditNames[kCreditNames] = {
    "ORVAK", "MILTRA", "ZANDIR", "PELLUM", "TRISKO",
};

namespace {

constexpr uint16_t kGridVertices = 320;  // 16 rings of 20
constexpr uint16_t kGridTriangles = 640;
constexpr int kRings = 16;
constexpr int kRingPoints = 20;

// Sync values: 6 ends the variant-1 wait, 1 flashes the hold, 2 ends it, 3 ends the 3D phase.
constexpr uint8_t kSyncStart = 6;
constexpr uint8_t kSyncFlash = 1;
constexpr uint8_t kSyncHoldEnd = 2;
constexpr uint8_t kSyncEnd = 3;

// The introduction: variant 1's text waits up to 200 ticks for its sync value, the picture
// fades in over 16 retraces, and the hold lasts up to 300 ticks.
constexpr int32_t kTextWaitTicks = 200;
constexpr int kFadeInSteps = 16;
constexpr int32_t kHoldTicks = 300;

struct SceneSetting {
    int16_t ringRadius;
    uint16_t sprites;
    int16_t depthFactor;
    NodeVector meshPosition, meshPivot;
    uint8_t meshAngleC;
    NodeVector ringPosition;
    int16_t spriteSize;
};
constexpr SceneSetting kScenes[3] = {
    {170, 16, 1, {-10, -170, 100}, {0, 0, 0}, 64, {0, 0, 0}, 22},      // 1: large torus
    {80, 4, 0, {-20, -10, 100}, {30, -30, 0}, 64, {-70, 60, 10}, 22},  // 2: thick torus
    {130, 16, 2, {0, 0, 30}, {0, 0, 0}, 0, {0, 0, 0}, 12},             // 3: spiked ball
};
// Variant 1 and 2 as named; any other value takes variant 3's branches.
int SceneIndex(uint8_t variant) {
    return variant == 1 ? 0 : (variant == 2 ? 1 : 2);
}

int16_t Round16(double v) {
    return int16_t(RoundHalfAway(v));
}

// The triangles of the 16 x 20 grid, two per vertex k in order: with p the vertex, q its
// neighbour in the ring, r and s the same two one ring further (wrapping after ring 15),
// (p, q, r) and (q, s, r), or in the opposite winding (r, q, p) and (r, s, q).
void GridFaces(bool reversed) {
    for (int i = 0; i < kRings; ++i) {
        for (int j = 0; j < kRingPoints; ++j) {
            const int k = kRingPoints * i + j;
            const uint16_t p = uint16_t(k);
            const uint16_t q = uint16_t(kRingPoints * i + (j + 1) % kRingPoints);
            const uint16_t r = uint16_t((p + kRingPoints) % kGridVertices);
            const uint16_t s = uint16_t((q + kRingPoints) % kGridVertices);
            if (reversed) {
                meshFaces[2 * k] = MeshFace{r, q, p};
                meshFaces[2 * k + 1] = MeshFace{r, s, q};
            } else {
                meshFaces[2 * k] = MeshFace{p, q, r};
                meshFaces[2 * k + 1] = MeshFace{q, s, r};
            }
        }
    }
}

void GridTexCoords() {
    for (int i = 0; i < kRings; ++i) {
        for (int j = 0; j < kRingPoints; ++j) {
            texCoords[kRingPoints * i + j] = TexCoord{int16_t(16 * j), int16_t(16 * i)};
        }
    }
}

// The introduction's hold: until sync value 2 or 300 ticks, lifting every colour by 32 while
// the sync value is 1.
void HoldPicture() {
    ResetTicks();
    int32_t t;
    do {
        WaitRetrace();
        SetPaletteScaled(64, syncByte == kSyncFlash ? 32 : 0);
        t = GetTicks();
    } while (t < kHoldTicks && syncByte != kSyncHoldEnd);
}

}  // namespace

void ResetTextObjectState() {
    std::memset(objectPalette, 0, sizeof objectPalette);
    std::memset(objectTargetPalette, 0, sizeof objectTargetPalette);
    std::memset(pulseTable, 0, sizeof pulseTable);
}

void FillPulseTable() {
    for (int i = 0; i < 256; ++i) {
        pulseTable[i] = uint8_t(RoundHalfAway(16 * std::sin(16 * i * std::numbers::pi / 255) + 16));
    }
}

void BuildTorus(int16_t r, int16_t w) {
    for (int i = 0; i < kRings; ++i) {
        const double a = 2 * std::numbers::pi * i / 15;
        // Four times around the ring the tube's centre swings along z: cos(128 pi i / 15).
        const double swing = std::cos(128 * std::numbers::pi * i / 15);
        for (int j = 0; j < kRingPoints; ++j) {
            const double b = 2 * std::numbers::pi * j / 19;
            meshVertices[kRingPoints * i + j] =
                MeshVertex{int16_t(2 * Round16(40 * (std::cos(a) * std::cos(b)) + r * std::cos(a))),
                           int16_t(2 * Round16(40 * (std::sin(a) * std::cos(b)) + r * std::sin(a))),
                           int16_t(2 * Round16(40 * std::sin(b) + w * swing))};
        }
    }
    GridTexCoords();
    GridFaces(false);
}

void BuildSpikeBall() {
    for (int i = 0; i < kRings; ++i) {
        const double rho = 50 * std::sin(i * std::numbers::pi / 15);
        const double height = std::cos(i * std::numbers::pi / 15);
        for (int j = 0; j < kRingPoints; ++j) {
            const int k = kRingPoints * i + j;
            const double b = 2 * std::numbers::pi * j / 19;
            // Every eighth vertex by index is a spike at 1.5 times the radius.
            const bool spike = k % 8 == 0;
            const double radius = spike ? 1.5 * rho : rho;
            meshVertices[k] = MeshVertex{int16_t(2 * Round16(radius * std::cos(b))),
                                         int16_t(2 * Round16(radius * std::sin(b))),
                                         int16_t(2 * Round16((spike ? 75 : 50) * height))};
        }
    }
    GridTexCoords();
    GridFaces(true);
}

bool SetupObjectScene(uint8_t variant) {
    const SceneSetting& setting = kScenes[SceneIndex(variant)];
    viewOffsetX = 0;
    viewOffsetY = 0;
    viewOffsetZ = -256;
    rootNode = SceneNode{};
    rootNode.childCount = 1;
    rootNode.children[0] = 0;
    SceneNode& mesh = sceneNodes[0];
    mesh = SceneNode{};
    mesh.kind = MeshNode;
    mesh.angleC = setting.meshAngleC;
    mesh.vertexCount = kGridVertices;
    mesh.position = setting.meshPosition;
    mesh.pivot = setting.meshPivot;
    mesh.childCount = 1;
    mesh.children[0] = 1;
    SceneNode& ring = sceneNodes[1];
    ring = SceneNode{};
    ring.kind = SpriteNode;
    ring.position = setting.ringPosition;
    ring.firstVertex = kGridVertices;
    ring.vertexCount = setting.sprites;
    ring.spriteSize = setting.spriteSize;

    triangleCount = kGridTriangles;
    const uint16_t n = setting.sprites;
    if (!MeshAlloc(n, kGridVertices, uint16_t(kGridTriangles + n))) return false;
    if (variant == 1) {
        BuildTorus(90, 5);
    } else if (variant == 2) {
        BuildTorus(50, 0);
    } else {
        BuildSpikeBall();
    }
    for (uint16_t i = 0; i < n; ++i) {
        const double angle = 2 * std::numbers::pi * i / n;
        const int16_t x = Round16(setting.ringRadius * std::cos(angle));
        const int16_t y = Round16(setting.ringRadius * std::sin(angle));
        const int16_t depth = int16_t(Random(70));  // drawn after x and y, for every variant
        meshFaces[kGridTriangles + i] =
            MeshFace{uint16_t(kGridVertices + i), uint16_t(kGridVertices + n + i), 0};
        meshVertices[kGridVertices + i] =
            MeshVertex{x, y, int16_t(uint16_t(depth - 30) * uint16_t(setting.depthFactor))};
    }
    return true;
}

void BuildGradient64(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e, int16_t f) {
    for (int i = 0; i < 64; ++i) {
        const double s = 4 * i * std::numbers::pi / 1024;
        const double h = 150 * s * s * s * s;
        objectPalette[3 * i + 0] = uint8_t(Clamp63(int16_t(RoundHalfAway((a + d * s) + h))));
        objectPalette[3 * i + 1] = uint8_t(Clamp63(int16_t(RoundHalfAway((b + e * s) + h))));
        objectPalette[3 * i + 2] = uint8_t(Clamp63(int16_t(RoundHalfAway((c + f * s) + h))));
    }
    objectPalette[0] = objectPalette[1] = objectPalette[2] = 0;
}

void SetObjectPalette(uint8_t blend) {
    uint8_t colours[384];
    for (int i = 0; i < 384; ++i) {
        const int p = objectPalette[i], q = objectTargetPalette[i];
        // The floor of (q - p) x blend / 32: an arithmetic shift.
        colours[i] = uint8_t(p + (((q - p) * blend) >> 5));
    }
    pc::Out8(0x3C8, 0);
    pc::OutString(0x3C9, colours, sizeof colours);  // REP OUTSB: colours 0..127 only
}

void AddGlyph(uint16_t x, uint16_t y, uint16_t ch, uint16_t segment) {
    const uint16_t first = uint16_t(y * kScreenWidth + x);
    // A glyph whose rows wrap at the end of the segment takes the steps one by one.
    constexpr uint32_t kGlyphExtent = 15 * kScreenWidth + 16;
    if (uint32_t(first) + kGlyphExtent > 65536) {
        AddGlyphReference(x, y, ch, segment);
        return;
    }
    if (ch < 'A' || ch > 'Z') return;  // space, and the characters that have no glyph
    fast::AddGlyph(fontGlyphs + (ch - 'A') * 128, pc::Seg(segment) + first);
}

void AddGlyphReference(uint16_t x, uint16_t y, uint16_t ch, uint16_t segment) {
    if (ch < 'A' || ch > 'Z') return;  // space, and the characters that have no glyph
    const uint8_t* glyph = fontGlyphs + (ch - 'A') * 128;
    uint8_t* target = pc::Seg(segment);
    uint16_t o = uint16_t(y * kScreenWidth + x);
    for (int row = 0; row < 16; ++row) {
        for (int i = 0; i < 8; ++i) {
            const uint8_t b = *glyph++;
            const uint8_t left = b & 15, right = b >> 4;
            if (left != 0) target[o] = uint8_t(target[o] + 4 * left);
            const uint16_t next = uint16_t(o + 1);
            if (right != 0) target[next] = uint8_t(target[next] + 4 * right);
            o = uint16_t(o + 2);
        }
        o = uint16_t(o + kScreenWidth - 16);  // the next row's first pixel
    }
}

void AddText(uint16_t x, uint16_t y, std::string_view text, uint16_t segment) {
    for (size_t i = 1; i <= text.size(); ++i) {
        AddGlyph(uint16_t(x + 16 * i), y, uint8_t(text[i - 1]), segment);
    }
}

void TrailFrame(uint16_t frameSeg, uint16_t lastSeg, uint16_t screenSeg, bool clear) {
    uint8_t* frame = pc::Seg(frameSeg);
    uint8_t* last = pc::Seg(lastSeg);
    uint8_t* screen = pc::Seg(screenSeg);
    // Carries pass between the bytes of a word (only text lifts a byte above 127) but not
    // between words, as the 32-bit additions do.
    for (uint32_t i = 0; i < kPictureBytes; i += 4) {
        uint32_t f, l;
        std::memcpy(&f, frame + i, 4);
        std::memcpy(&l, last + i, 4);
        const uint32_t r = ((l + f) >> 1) & 0x7F7F7F7Fu;
        std::memcpy(screen + i, &r, 4);
        std::memcpy(last + i, &r, 4);
    }
    if (clear) std::memset(frame, 0, kPictureBytes);
}

bool TextObjectSetUp(uint8_t variant) {
    if (!SetupObjectScene(variant)) return false;
    for (int i = 0; i < 4; ++i) std::memset(pc::Seg(bufSeg[i]), 0, 65536);
    // Purple to white as the target, blue through cyan to white as the start; 64..127 white.
    BuildGradient64(-5, -5, -7, 73, 20, 80);
    std::memset(objectPalette + 192, 63, 192);
    std::memcpy(objectTargetPalette, objectPalette, sizeof objectPalette);
    BuildGradient64(-15, -5, 0, 30, 80, 80);
    std::memset(objectPalette + 192, 63, 192);
    ComputeVertexNormals();
    BuildSinTables();
    StoreGlowSprite(bufSeg[3], GlowScale::kTimesFour);
    // The texture page: textureTile's columns 64..123 of rows 0..39, a 60 x 40 tile repeated.
    const uint8_t* aux = pc::Seg(auxSeg);
    uint8_t* texture = pc::Seg(bufSeg[1]);
    for (int r = 0; r < 256; ++r) {
        for (int c = 0; c < 256; ++c) texture[r * 256 + c] = aux[(r % 40) * 256 + 192 + c % 60];
    }
    FillPulseTable();
    return true;
}

void TextObjectIntroduction(uint8_t variant) {
    uint8_t* screen = pc::Seg(kScreenSeg);
    if (variant == 2) {
        // The logo, 70 rows of 320, in rows 65..134; it shows with the fade below.
        std::memset(screen, 0, kPictureBytes);
        XmsGet(xmsHandle[4], 3584, 20800, kScreenSeg, 22400);
    } else if (variant == 1) {
        std::memset(screen, 0, kPictureBytes);
        SetPaletteScaled(0, 0);
        for (int i = 0; i < 64; ++i) std::memset(picturePalette + 3 * i, i, 3);
        // Each line centred on column 160 (its first letter at x + 16); grey levels 0..60.
        AddText(104, 52, "RELAX", kScreenSeg);
        AddText(uint16_t(-8), 84, "A LITTLE PAIN NEVER", kScreenSeg);
        AddText(48, 116, "HURT ANYBODY", kScreenSeg);
        ResetTicks();
        while (syncByte != kSyncStart && GetTicks() <= kTextWaitTicks) {
        }
    } else {
        return;  // variant 3 starts from the black screen the previous part left
    }
    for (int i = 0; i < kFadeInSteps; ++i) {
        WaitRetrace();
        SetPaletteScaled(uint16_t(4 * i + 4), 0);
    }
    HoldPicture();
}

void TextObjectPhaseStart() {
    lightVector = LightVector{50, 50, 0};
    SetObjectPalette(16);
}

void TextObjectDraw(uint8_t variant, int32_t /*t*/) {
    TransformScene();
    BuildFaceList();
    SortFaces(int16_t(visibleCount));
    drawTarget = bufSeg[0];
    drawTexture = bufSeg[1];
    spriteTexture = bufSeg[3];
    DrawObjectShaded();
    if (SceneIndex(variant) == 2) {
        AddText(72, 20, creditNames[0], bufSeg[0]);
        for (int i = 1; i < kCreditNames; ++i) {
            AddText(10, uint16_t(20 + 32 * i), creditNames[i], bufSeg[0]);
        }
    }
}

void TextObjectShow(uint8_t variant, int32_t t) {
    // Variant 3 draws every frame afresh; 1 and 2 paint over their earlier images.
    const int scene = SceneIndex(variant);
    TrailFrame(bufSeg[0], bufSeg[2], kScreenSeg, scene == 2);
    SetObjectPalette(pulseTable[uint8_t(t / 4)]);
    // The turns for the next frame, modulo 256: a full turn of spin in 512 ticks.
    const uint8_t spin = uint8_t(t / 2);
    if (scene == 0) {
        rootNode.angleA = spin;
        sceneNodes[0].angleB = uint8_t(2 * spin);
        sceneNodes[1].angleA = uint8_t(3 * spin);
    } else if (scene == 1) {
        sceneNodes[0].angleA = spin;
        sceneNodes[0].angleB = uint8_t(2 * spin);
        sceneNodes[1].angleA = uint8_t(-spin);
    } else {
        sceneNodes[0].angleA = spin;
        sceneNodes[0].angleB = uint8_t(2 * spin);
        sceneNodes[0].angleC = spin;
        sceneNodes[1].angleA = uint8_t(-spin);
        sceneNodes[1].angleB = spin;
        sceneNodes[1].angleC = spin;
        // One unit further away every 8 ticks.
        sceneNodes[0].position.z = int16_t(30 - t / 8);
    }
}

void TextObjectCleanUp() {
    MeshFree();
    std::memset(pc::Seg(kScreenSeg), 0, kPictureBytes);
}

void TextObjectPart(uint8_t variant, uint16_t tickLimit) {
    if (escapePressed) {
        TimelineEnd("entry-esc", 0);
        return;
    }
    if (!TextObjectSetUp(variant)) {
        SkipRunForMemory("3D object");
        return;
    }
    TextObjectIntroduction(variant);  // Esc is not looked at here
    TextObjectPhaseStart();
    ResetTicks();

    std::optional<RunEnd> end;
    int32_t t = 0;
    while (!end) {
        t = GetTicks();
        TextObjectDraw(variant, t);
        WaitRetrace();
        TextObjectShow(variant, t);
        end = FrameEnd(t, tickLimit, kSyncEnd);
    }
    TextObjectCleanUp();
    TimelineEnd(*end, t, kSyncEnd);
}
