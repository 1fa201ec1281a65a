// The 3D parts' pieces on a bare machine: the meshes and sprite rings of the scenes, the colour
// tables and uploads, the additive text and the trail.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/globals.h"
#include "base/palette.h"
#include "base/random.h"
#include "data/font_glyphs.h"
#include "parts/opening_part.h"
#include "parts/text_object_part.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "render3d/scene.h"
#include "show/reset.h"
#include "tests/support/vector_targets.h"

namespace {

class SceneSteps : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::SetCurrentMachine(&machine_);
        ResetShowState();
        for (int i = 0; i < 5; ++i) bufSeg[i] = uint16_t(0x2000 + 0x1000 * i);
    }
    void TearDown() override {
        MeshFree();
        pc::SetCurrentMachine(nullptr);
    }
    const std::array<uint8_t, 768>& Dac() { return machine_.VgaDevice().Dac(); }
    // Fills the whole DAC with one value, so that colours an upload leaves alone show.
    static void FillDac(uint8_t value) {
        uint8_t colours[768];
        std::memset(colours, value, sizeof colours);
        UploadPalette(colours);
    }
    // A 16 x 20 grid scene's arrays, for the mesh builders.
    static void GridArrays() {
        triangleCount = 640;
        ASSERT_TRUE(MeshAlloc(16, 320, 656));
    }

    pc::Machine machine_{pc::MachineConfig{}};
};

using V = std::array<int16_t, 3>;
V At(uint16_t k) {
    return {meshVertices[k].x, meshVertices[k].y, meshVertices[k].z};
}
std::array<uint16_t, 3> Face(uint16_t f) {
    return {meshFaces[f].i0, meshFaces[f].i1, meshFaces[f].i2};
}

TEST_F(SceneSteps, TorusVertices) {
    GridArrays();
    BuildTorus(90, 5);
    EXPECT_EQ(At(0), (V{260, 0, 10}));
    EXPECT_EQ(At(1), (V{256, 0, 36}));
    EXPECT_EQ(At(20), (V{238, 106, -2}));
    EXPECT_EQ(At(300), At(0)) << "ring 15 coincides with ring 0";
    EXPECT_EQ(At(19), At(0)) << "vertex 19 of a ring with its vertex 0";
    BuildTorus(50, 0);
    EXPECT_EQ(At(0), (V{180, 0, 0}));
    EXPECT_EQ(At(5), (V{94, 0, 80}));
}

TEST_F(SceneSteps, SpikeBallVertices) {
    GridArrays();
    BuildSpikeBall();
    EXPECT_EQ(At(0), (V{0, 0, 150})) << "a spike at the pole";
    EXPECT_EQ(At(1), (V{0, 0, 100}));
    EXPECT_EQ(At(160), (V{150, 0, -16}));
    EXPECT_EQ(At(161), (V{94, 32, -10}));
    EXPECT_EQ(At(315), (V{0, 0, -100})) << "ring 15 collapses to the other pole";
}

TEST_F(SceneSteps, GridTrianglesAndTextureCoordinates) {
    GridArrays();
    BuildTorus(90, 5);
    EXPECT_EQ(Face(0), (std::array<uint16_t, 3>{0, 1, 20}));
    EXPECT_EQ(Face(1), (std::array<uint16_t, 3>{1, 21, 20}));
    EXPECT_EQ(Face(2 * 19), (std::array<uint16_t, 3>{19, 0, 39})) << "the ring closes";
    EXPECT_EQ(Face(2 * 319 + 1), (std::array<uint16_t, 3>{300, 0, 19})) << "ring 15 to ring 0";
    EXPECT_EQ(texCoords[21].s, 16);
    EXPECT_EQ(texCoords[21].t, 16);
    EXPECT_EQ(texCoords[319].s, 16 * 19);
    EXPECT_EQ(texCoords[319].t, 16 * 15);
    BuildSpikeBall();
    EXPECT_EQ(Face(0), (std::array<uint16_t, 3>{20, 1, 0})) << "the opposite winding";
    EXPECT_EQ(Face(1), (std::array<uint16_t, 3>{20, 21, 1}));
}

TEST_F(SceneSteps, OpeningSceneCarriesTheBuiltinMeshAndItsSpriteRing) {
    ASSERT_TRUE(SetupOpeningScene());
    EXPECT_EQ(triangleCount, 256);
    EXPECT_EQ(faceCount, 272);
    EXPECT_EQ(viewOffsetZ, -256);
    EXPECT_EQ(At(0), (V{28, -82, 5}));
    EXPECT_EQ(Face(3), (std::array<uint16_t, 3>{11, 46, 12}));
    const V ring[] = {{120, 0, 0},   {111, 46, 0}, {85, 85, 0},   {46, 111, 0}, {0, 120, 0},
                      {-46, 111, 0}, {-85, 85, 0}, {-111, 46, 0}, {-120, 0, 0}};
    for (uint16_t i = 0; i < std::size(ring); ++i) EXPECT_EQ(At(130 + i), ring[i]) << i;
    EXPECT_EQ(At(130 + 12), (V{0, -120, 0}));
    for (uint16_t i = 0; i < 16; ++i) {
        EXPECT_EQ(Face(256 + i),
                  (std::array<uint16_t, 3>{uint16_t(130 + i), uint16_t(146 + i), 0}));
    }
    EXPECT_EQ(sceneNodes[1].kind, SpriteNode);
    EXPECT_EQ(sceneNodes[1].firstVertex, 130);
    EXPECT_EQ(sceneNodes[1].spriteSize, 22);
    EXPECT_EQ(sceneNodes[0].children[0], 1);
}

// The depths come from the show's generator, from its start seed 0: seeds 1, 134,775,814,
// 3,698,175,007, 870,078,620 and 1,172,187,917 give the draws 0, 26, 9, 46 and 36 of 0..69.
TEST_F(SceneSteps, SpriteDepthsAreDrawnFromTheGenerator) {
    ASSERT_TRUE(SetupObjectScene(1));
    const int16_t depths[] = {-30, -4, -21, 16, 6};
    for (uint16_t i = 0; i < 5; ++i) EXPECT_EQ(meshVertices[320 + i].z, depths[i]) << i;
    EXPECT_EQ(At(320), (V{170, 0, -30}));
    EXPECT_EQ(At(324).at(0), 0);
    EXPECT_EQ(At(324).at(1), 170);
    EXPECT_EQ(Face(640), (std::array<uint16_t, 3>{320, 336, 0}));
    EXPECT_EQ(sceneNodes[0].position.y, -170);
    EXPECT_EQ(sceneNodes[0].angleC, 64);
    MeshFree();

    // Variant 2: four sprites at depth 0, yet the generator moves on four draws.
    ResetRandomState();
    ASSERT_TRUE(SetupObjectScene(2));
    for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(meshVertices[320 + i].z, 0);
    EXPECT_EQ(At(321), (V{0, 80, 0}));
    EXPECT_EQ(randomSeed, 870078620u);
    EXPECT_EQ(faceCount, 644);
    EXPECT_EQ(sceneNodes[1].position.x, -70);
    MeshFree();

    ResetRandomState();
    ASSERT_TRUE(SetupObjectScene(3));
    EXPECT_EQ(meshVertices[320].z, -60);
    EXPECT_EQ(meshVertices[323].z, 32);
    EXPECT_EQ(sceneNodes[1].spriteSize, 12);
}

TEST(PulseTable, EightSinePeriods) {
    FillPulseTable();
    EXPECT_EQ(pulseTable[0], 16);
    EXPECT_EQ(pulseTable[8], 32);
    EXPECT_EQ(pulseTable[16], 16);
    EXPECT_EQ(pulseTable[23], 0);
    EXPECT_EQ(pulseTable[24], 0);
    EXPECT_EQ(pulseTable[25], 0);
    EXPECT_EQ(pulseTable[32], 16);
    for (uint8_t v : pulseTable) EXPECT_LE(v, 32);
}

TEST(Gradient64, TheTwoObjectGradients) {
    using C = std::array<uint8_t, 3>;
    const auto colour = [](int i) {
        return C{objectPalette[3 * i], objectPalette[3 * i + 1], objectPalette[3 * i + 2]};
    };
    BuildGradient64(-15, -5, 0, 30, 80, 80);
    EXPECT_EQ(colour(0), (C{0, 0, 0}));
    EXPECT_EQ(colour(16), (C{0, 11, 16}));
    EXPECT_EQ(colour(32), (C{0, 30, 35}));
    EXPECT_EQ(colour(63), (C{62, 63, 63}));
    BuildGradient64(-5, -5, -7, 73, 20, 80);
    EXPECT_EQ(colour(16), (C{10, 0, 9}));
    EXPECT_EQ(colour(32), (C{27, 6, 28}));
    EXPECT_EQ(colour(63), (C{63, 63, 63}));
}

TEST_F(SceneSteps, SetObjectPaletteBlendsColours0To127) {
    for (int i = 0; i < 384; ++i) {
        objectPalette[i] = uint8_t(i % 64);
        objectTargetPalette[i] = uint8_t(63 - i % 64);
    }
    objectPalette[5] = 10;
    objectTargetPalette[5] = 3;
    FillDac(0x2A);
    SetObjectPalette(0);
    EXPECT_TRUE(std::equal(objectPalette, objectPalette + 384, Dac().begin()));
    EXPECT_TRUE(std::all_of(Dac().begin() + 384, Dac().end(), [](uint8_t v) { return v == 0x2A; }))
        << "colours 128..255 keep what they had";
    SetObjectPalette(32);
    EXPECT_TRUE(std::equal(objectTargetPalette, objectTargetPalette + 384, Dac().begin()));
    SetObjectPalette(16);
    EXPECT_EQ(Dac()[5], 6) << "10 + floor(-7 x 16 / 32)";
    EXPECT_EQ(Dac()[1], 1 + (61 * 16) / 32);
}

TEST_F(SceneSteps, SetPaletteMixScalesBothLayers) {
    struct Case {
        uint8_t p, q, a, b, want;
    };
    const Case cases[] = {
        {138, 138, 64, 64, 63},  // both layers full: limited
        {100, 20, 64, 64, 60},
        {12, 12, 64, 64, 12},   // the doubled black of both layers: dark grey
        {12, 12, 64, 0, 6},     // one layer alone
        {7, 0, 64, 64, 3},      // an odd sum rounds down
        {138, 138, 0, 0, 0},    // black
        {100, 50, 32, 16, 31},  // floor(100 x 32 / 64) = 50, floor(50 x 16 / 64) = 12
    };
    for (const Case& c : cases) {
        std::memset(palette, c.p, 768);
        std::memset(targetPalette, c.q, 768);
        FillDac(0x2A);
        SetPaletteMix(c.a, c.b);
        EXPECT_TRUE(std::all_of(Dac().begin(), Dac().end(), [&](uint8_t v) { return v == c.want; }))
            << int(c.p) << " " << int(c.q) << " at " << int(c.a) << "," << int(c.b) << ": "
            << int(Dac()[0]);
    }
}

TEST(OpeningColours, FadeWindows) {
    struct Case {
        int32_t t;
        bool upload;
        uint8_t a, b;
    };
    const Case cases[] = {
        {0, true, 0, 0},      {63, true, 0, 63},   {64, false, 0, 0},   {500, false, 0, 0},
        {501, true, 1, 64},   {563, true, 63, 64}, {564, false, 0, 0},  {1000, false, 0, 0},
        {1001, true, 64, 63}, {1063, true, 64, 1}, {1064, false, 0, 0}, {1300, false, 0, 0},
        {1301, true, 63, 0},  {1363, true, 1, 0},  {1364, false, 0, 0}, {1365, false, 0, 0},
    };
    for (const Case& c : cases) {
        uint8_t a = 0, b = 0;
        EXPECT_EQ(OpeningColours(c.t, a, b), c.upload) << c.t;
        if (c.upload) {
            EXPECT_EQ(a, c.a) << c.t;
            EXPECT_EQ(b, c.b) << c.t;
        }
    }
}

// A glyph's pixel of level L (the low nibble of a byte is the left pixel) adds 4 L to the
// target byte modulo 256; level 0 leaves it.
TEST_F(SceneSteps, AddGlyphAddsFourTimesTheLevel) {
    uint8_t* screen = pc::Seg(kScreenSeg);
    for (char ch : {'A', 'Q', 'W'}) {
        std::memset(screen, 250, 65536);
        AddGlyph(8, 3, uint16_t(ch), kScreenSeg);
        const uint8_t* glyph = fontGlyphs + (ch - 'A') * 128;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const uint8_t b = glyph[y * 8 + x / 2];
                const int level = x % 2 == 0 ? b & 15 : b >> 4;
                EXPECT_EQ(screen[(3 + y) * 320 + 8 + x], uint8_t(250 + 4 * level))
                    << ch << " " << x << "," << y;
            }
        }
        EXPECT_EQ(screen[3 * 320 + 24], 250) << "nothing beyond the glyph";
    }
    std::memset(screen, 250, 65536);
    AddGlyph(0, 0, ' ', kScreenSeg);
    EXPECT_TRUE(std::all_of(screen, screen + 64000, [](uint8_t v) { return v == 250; }));
}

// Every character, at places inside the segment and at places where its rows wrap at the end of
// the segment, over random bytes: the same bytes as the pixel-by-pixel steps.
TEST_F(SceneSteps, AddGlyphMatchesTheSteps) {
    uint8_t* fast = pc::Seg(bufSeg[0]);
    uint8_t* slow = pc::Seg(bufSeg[1]);
    const std::array<std::array<uint16_t, 2>, 8> places = {{{0, 0},
                                                            {304, 184},
                                                            {uint16_t(-8), 84},
                                                            {13, 190},
                                                            {100, 190},
                                                            {300, 204},
                                                            {65530, 0},
                                                            {0, 205}}};
    test::ForEachVectorForm([&](const std::string& form) {
        uint32_t seed = 3;
        for (int i = 0; i < 65536; ++i) {
            seed = seed * 1664525u + 1013904223u;
            fast[i] = slow[i] = uint8_t(seed >> 24);
        }
        for (uint16_t ch = 0; ch < 128; ++ch) {
            for (const auto& [x, y] : places) {
                AddGlyph(uint16_t(x + ch), y, ch, bufSeg[0]);
                AddGlyphReference(uint16_t(x + ch), y, ch, bufSeg[1]);
            }
        }
        EXPECT_EQ(std::memcmp(fast, slow, 65536), 0) << form;
    });
}

TEST_F(SceneSteps, AddTextPlacesCharacterIAtXPlus16I) {
    uint8_t* screen = pc::Seg(kScreenSeg);
    uint8_t* expected = pc::Seg(bufSeg[0]);
    std::memset(screen, 0, 65536);
    std::memset(expected, 0, 65536);
    AddText(uint16_t(-8), 20, "AB W", kScreenSeg);
    AddGlyph(8, 20, 'A', bufSeg[0]);
    AddGlyph(24, 20, 'B', bufSeg[0]);
    AddGlyph(56, 20, 'W', bufSeg[0]);
    EXPECT_EQ(std::memcmp(screen, expected, 65536), 0);
    // Drawn twice, the levels add up.
    AddText(uint16_t(-8), 20, "AB W", kScreenSeg);
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(screen[i], uint8_t(2 * expected[i])) << i;
}

TEST_F(SceneSteps, TrailAveragesWordByWord) {
    uint8_t* frame = pc::Seg(bufSeg[0]);
    uint8_t* last = pc::Seg(bufSeg[2]);
    uint8_t* screen = pc::Seg(kScreenSeg);
    std::memset(frame, 0, 65536);
    std::memset(last, 0, 65536);
    const uint8_t cases[][3] = {{100, 50, 75}, {101, 50, 75}, {127, 127, 127}, {0, 9, 4}};
    for (int i = 0; i < 4; ++i) {
        last[4 * i] = cases[i][0];
        frame[4 * i] = cases[i][1];
    }
    // Bytes above 127 (text can make them): the sum of byte 0 carries into byte 1, the carry
    // out of the word's top byte is lost and reaches no other word.
    const uint8_t oldWord[4] = {200, 1, 0, 255}, newWord[4] = {100, 0, 0, 255};
    std::memcpy(last + 100, oldWord, 4);
    std::memcpy(frame + 100, newWord, 4);
    TrailFrame(bufSeg[0], bufSeg[2], kScreenSeg, false);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(screen[4 * i], cases[i][2]) << i;
    EXPECT_EQ(screen[100], (300 % 256) / 2);
    EXPECT_EQ(screen[101], (1 + 0 + 1) / 2) << "with the carry from byte 100";
    EXPECT_EQ(screen[102], 0);
    EXPECT_EQ(screen[103], (510 % 256) / 2);
    EXPECT_EQ(screen[104], 0);
    EXPECT_EQ(std::memcmp(screen, last, 64000), 0) << "what is shown is the next partner";
    EXPECT_EQ(frame[4], 50) << "variants 1 and 2 keep the new frame";
    TrailFrame(bufSeg[0], bufSeg[2], kScreenSeg, true);
    EXPECT_TRUE(std::all_of(frame, frame + 64000, [](uint8_t v) { return v == 0; }));
}

}  // namespace
