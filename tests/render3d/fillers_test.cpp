// The triangle and sprite fillers: rows, clipping, wrapping and the pixel rules.
#include "render3d/fillers.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "render3d/scene.h"
#include "tests/render3d/render_fixture.h"

namespace {

struct Picture {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(65536, 0);
    uint8_t& At(int x, int y) { return bytes[size_t(y * 320 + x)]; }
    uint8_t* Data() { return bytes.data(); }
    // The pixels that differ from `fill`, as (x, y) pairs in row order.
    std::vector<std::pair<int, int>> Painted(uint8_t fill = 0) const {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < 64000; ++i) {
            if (bytes[size_t(i)] != fill) out.emplace_back(i % 320, i / 320);
        }
        return out;
    }
};

// A texture page whose texel is its column, so that a nibble fill over 0 shows the high byte of
// the column accumulator.
std::vector<uint8_t> ColumnTexture() {
    std::vector<uint8_t> t(65536);
    for (int i = 0; i < 65536; ++i) t[size_t(i)] = uint8_t(i & 0xFF);
    return t;
}
std::vector<uint8_t> Uniform(uint8_t texel) {
    return std::vector<uint8_t>(65536, texel);
}

void Nibble(MappedCorner a, MappedCorner b, MappedCorner c, const std::vector<uint8_t>& texture,
            Picture& target) {
    FillTriangleNibble(a, b, c, texture.data(), target.Data());
}

using Pixels = std::vector<std::pair<int, int>>;

TEST(FillTriangleTest, ThreeCornersOnOneRowPaintTheRowBelowThem) {
    Picture p;
    // After ordering, the first two corners are (30, 50) and (10, 50).
    Nibble({10, 50, 0, 0}, {30, 50, 0, 0}, {20, 50, 0, 0}, Uniform(1), p);
    Pixels want;
    for (int x = 10; x <= 30; ++x) want.emplace_back(x, 51);
    EXPECT_EQ(p.Painted(), want);
}

TEST(FillTriangleTest, OneRowHighTriangles) {
    Picture flatTop;
    Nibble({10, 50, 0, 0}, {30, 50, 0, 0}, {20, 51, 0, 0}, Uniform(1), flatTop);
    EXPECT_EQ(flatTop.Painted(), (Pixels{{20, 51}})) << "the row shrinks to x2";
    Picture flatBottom;
    Nibble({20, 50, 0, 0}, {10, 51, 0, 0}, {30, 51, 0, 0}, Uniform(1), flatBottom);
    Pixels want;
    for (int x = 10; x <= 30; ++x) want.emplace_back(x, 51);
    EXPECT_EQ(flatBottom.Painted(), want) << "row y0 is never painted";
}

// Row by row from the edge values after y - y0 steps; the span gradient divides by the
// pixel count of the unrounded edges.
TEST(FillTriangleTest, SpansFollowTheEdgeSteps) {
    Picture p;
    Nibble({0, 0, 0, 0}, {0, 4, 0, 0}, {9, 4, 90, 0}, ColumnTexture(), p);
    const std::vector<std::vector<int>> rows = {
        {0, 7, 15},                              // X = 2.25, U = 22.5: n = 3, dU = 1920
        {0, 9, 18, 27, 36},                      // X = 4.5, U = 45: n = 5
        {0, 9, 19, 28, 38, 48, 57},              // X = 6.75: n = 7, dU = 2468
        {0, 9, 18, 27, 36, 45, 54, 63, 72, 81},  // X = 9, U = 90: n = 10
    };
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 12; ++x) {
            const bool inside = y >= 1 && y <= 4 && x < int(rows[size_t(y - 1)].size());
            const int want = inside ? rows[size_t(y - 1)][size_t(x)] : 0;
            EXPECT_EQ(p.At(x, y), want) << x << "," << y;
        }
    }
}

TEST(FillTriangleTest, TrianglesOffTheTopOrFromTheLastRowDrawNothing) {
    Picture p;
    Nibble({10, -50, 0, 0}, {60, -20, 0, 0}, {20, -1, 0, 0}, Uniform(3), p);
    Nibble({10, 199, 0, 0}, {60, 230, 0, 0}, {20, 260, 0, 0}, Uniform(3), p);
    Nibble({-90, 10, 0, 0}, {-1, 30, 0, 0}, {-50, 60, 0, 0}, Uniform(3), p);
    Nibble({320, 10, 0, 0}, {400, 30, 0, 0}, {330, 60, 0, 0}, Uniform(3), p);
    EXPECT_TRUE(p.Painted().empty());
}

// Clipping is by row and by pixel, with the accumulators advanced over the clipped pixels: a
// triangle moved across the screen's edges shows the same pixels, moved.
TEST(FillTriangleTest, ClippedTrianglesKeepTheirRegistration) {
    const auto draw = [](int dx, int dy) {
        Picture p;
        const auto c = [&](int x, int y, int u, int v) {
            return MappedCorner{int16_t(x + dx), int16_t(y + dy), int16_t(u), int16_t(v)};
        };
        std::vector<uint8_t> texture(65536);
        for (int i = 0; i < 65536; ++i) texture[size_t(i)] = uint8_t((i * 7) ^ (i >> 8));
        FillTriangleNibble(c(3, 2, 10, 250), c(97, 40, 300, 20), c(41, 91, -70, 131),
                           texture.data(), p.Data());
        return p;
    };
    Picture whole = draw(100, 50);
    for (const auto& [dx, dy] :
         {std::pair{-60, 50}, {250, 50}, {100, -70}, {100, 140}, {-50, -40}}) {
        Picture cut = draw(dx, dy);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const int wx = x - dx + 100, wy = y - dy + 50;
                const bool inWhole = wx >= 0 && wx < 320 && wy >= 0 && wy < 200;
                ASSERT_EQ(cut.At(x, y), inWhole ? whole.At(wx, wy) : 0)
                    << "moved by " << dx << "," << dy << " at " << x << "," << y;
            }
        }
    }
}

TEST(FillTriangleTest, TextureCoordinatesWrapModulo256) {
    std::vector<uint8_t> texture(65536);
    for (int i = 0; i < 65536; ++i) texture[size_t(i)] = uint8_t(i * 3 + (i >> 8) * 5);
    Picture p;
    // s = 304 and t = -251 everywhere: column 48, row 5.
    FillTriangleLit({10, 10, 304, -251, 0}, {40, 10, 304, -251, 0}, {10, 40, 304, -251, 0},
                    texture.data(), p.Data());
    EXPECT_EQ(p.At(15, 15), texture[5 * 256 + 48] >> 1);
}

TEST(FillTriangleTest, PixelRules) {
    struct Case {
        bool lit;
        uint8_t texel, intensity, before, after;
    };
    const Case cases[] = {
        {true, 200, 63, 0x99, 3},      // (263 mod 256) >> 1: the sum wraps in 8 bits
        {true, 40, 10, 0x99, 25},      // (texel + intensity) / 2, whatever was there
        {true, 0, 20, 0x99, 10},       // texel 0 is written
        {false, 0x07, 0, 0x5A, 0x57},  // the high nibble stays
        {false, 0x1F, 0, 0x5A, 0x6F},  // a texel above 15 carries into it
        {false, 0x00, 0, 0x5A, 0x50},  // texel 0 is written
        {false, 0x10, 0, 0xF3, 0x00},  // modulo 256
    };
    for (const Case& c : cases) {
        Picture p;
        std::fill(p.bytes.begin(), p.bytes.end(), c.before);
        const auto texture = Uniform(c.texel);
        if (c.lit) {
            FillTriangleLit({10, 10, 0, 0, c.intensity}, {40, 10, 0, 0, c.intensity},
                            {10, 40, 0, 0, c.intensity}, texture.data(), p.Data());
        } else {
            Nibble({10, 10, 0, 0}, {40, 10, 0, 0}, {10, 40, 0, 0}, texture, p);
        }
        EXPECT_EQ(p.At(15, 15), c.after) << int(c.texel) << " over " << int(c.before);
    }
}

// A sprite page with a distinct texel at each (column, row) of 0..64, never 0.
std::vector<uint8_t> SpritePage() {
    std::vector<uint8_t> s(65 * 256 + 256, 0);
    for (int r = 0; r <= 64; ++r) {
        for (int c = 0; c <= 64; ++c) s[size_t(r * 256 + c)] = uint8_t(1 + (r * 65 + c) % 255);
    }
    return s;
}
uint8_t Texel(const std::vector<uint8_t>& s, int c, int r) {
    return s[size_t(r * 256 + c)];
}

TEST(DrawSpriteTest, TwoPixelsShowTheFirstAndLastTexel) {
    const auto sprite = SpritePage();
    Picture p;
    DrawSpriteNibble(100, 50, 101, 51, p.Data(), sprite.data());
    EXPECT_EQ(p.Painted().size(), 4u);
    EXPECT_EQ(p.At(100, 50), Texel(sprite, 0, 0));
    EXPECT_EQ(p.At(101, 50), Texel(sprite, 64, 0));
    EXPECT_EQ(p.At(100, 51), Texel(sprite, 0, 64));
    EXPECT_EQ(p.At(101, 51), Texel(sprite, 64, 64));
}

TEST(DrawSpriteTest, CornersThatDoNotSpanARectangleDrawNothing) {
    const auto sprite = SpritePage();
    Picture p;
    DrawSpriteBlend(100, 50, 100, 80, p.Data(), sprite.data());
    DrawSpriteBlend(100, 50, 130, 50, p.Data(), sprite.data());
    DrawSpriteBlend(100, 50, 90, 80, p.Data(), sprite.data());
    DrawSpriteNibble(100, 50, 130, 40, p.Data(), sprite.data());
    EXPECT_TRUE(p.Painted().empty());
}

TEST(DrawSpriteTest, ClippedSpritesKeepTheirImageOnTheirCorners) {
    const auto sprite = SpritePage();
    Picture p;
    // 64 pixels each way: one texel per pixel.
    DrawSpriteNibble(-10, -5, 54, 59, p.Data(), sprite.data());
    EXPECT_EQ(p.At(0, 0), Texel(sprite, 10, 5));
    EXPECT_EQ(p.At(54, 59), Texel(sprite, 64, 64));
    Picture q;
    DrawSpriteNibble(300, 180, 364, 244, q.Data(), sprite.data());
    EXPECT_EQ(q.At(319, 199), Texel(sprite, 19, 19));
    EXPECT_EQ(q.Painted().size(), 20u * 20u);
}

TEST(DrawSpriteTest, PixelRulesSkipTexelZero) {
    std::vector<uint8_t> sprite(65 * 256 + 256, 0);
    sprite[0] = 0x07;
    sprite[64] = 0x30;
    Picture p;
    std::fill(p.bytes.begin(), p.bytes.end(), 0x5A);
    DrawSpriteNibble(10, 10, 11, 11, p.Data(), sprite.data());
    EXPECT_EQ(p.At(10, 10), 0x57);
    EXPECT_EQ(p.At(11, 10), 0x80);
    EXPECT_EQ(p.At(10, 11), 0x5A) << "texel 0 leaves the pixel";
    DrawSpriteBlend(20, 10, 21, 11, p.Data(), sprite.data());
    EXPECT_EQ(p.At(20, 10), (0x5A + 0x07) >> 1);
    EXPECT_EQ(p.At(21, 10), (0x5A + 0x30) >> 1);
    EXPECT_EQ(p.At(20, 11), 0x5A);
    std::fill(p.bytes.begin(), p.bytes.end(), 0xF0);
    DrawSpriteBlend(20, 10, 21, 11, p.Data(), sprite.data());
    EXPECT_EQ(p.At(21, 10), ((0xF0 + 0x30) & 0xFF) >> 1) << "the sum wraps in 8 bits";
}

// The clipped fill visits only the on-screen part of each sprite; the steps visit every pixel.
TEST(DrawSpriteTest, ClippedFillAgreesWithTheSteps) {
    const auto sprite = SpritePage();
    std::mt19937 random(11);
    int compared = 0;
    for (int x1 = -120; x1 <= 330; x1 += 9) {
        for (int y1 = -110; y1 <= 210; y1 += 13) {
            const int w = int(random() % 140), h = int(random() % 140);
            const int16_t x2 = int16_t(x1 + w - 4), y2 = int16_t(y1 + h - 4);
            Picture fast, slow;
            for (size_t i = 0; i < fast.bytes.size(); ++i) {
                fast.bytes[i] = slow.bytes[i] = uint8_t(i * 13);
            }
            DrawSpriteBlend(int16_t(x1), int16_t(y1), x2, y2, fast.Data(), sprite.data());
            DrawSpriteBlendReference(int16_t(x1), int16_t(y1), x2, y2, slow.Data(), sprite.data());
            DrawSpriteNibble(int16_t(y1), int16_t(x1), y2, x2, fast.Data(), sprite.data());
            DrawSpriteNibbleReference(int16_t(y1), int16_t(x1), y2, x2, slow.Data(), sprite.data());
            ASSERT_EQ(fast.bytes, slow.bytes) << x1 << "," << y1 << " " << w << "x" << h;
            ++compared;
        }
    }
    // Huge and far-off rectangles: the steps shrink to 0 or the sprite misses the screen.
    for (const auto& [x1, y1, x2, y2] : {std::array<int16_t, 4>{-32768, -32768, 32767, 32767},
                                         {-20000, 10, 20000, 30},
                                         {10, -30000, 50, 100},
                                         {-5, -5, 4000, 3}}) {
        Picture fast, slow;
        DrawSpriteBlend(x1, y1, x2, y2, fast.Data(), sprite.data());
        DrawSpriteBlendReference(x1, y1, x2, y2, slow.Data(), sprite.data());
        EXPECT_EQ(fast.bytes, slow.bytes) << x1 << "," << y1 << " " << x2 << "," << y2;
    }
    EXPECT_GT(compared, 1000);
}

TEST(CornerIntensityTest, DotProductOver1024LimitedTo0To63) {
    const int16_t light[3] = {250, 0, 0};
    EXPECT_EQ(CornerIntensity(light, 280, 0, 0), 63) << "70,000 / 1024 = 68";
    const int16_t unit[3] = {256, 0, 0};
    EXPECT_EQ(CornerIntensity(unit, -8, 0, 0), 0) << "-2,048 / 1024 = -2";
    EXPECT_EQ(CornerIntensity(unit, 7, 0, 0), 1);
    EXPECT_EQ(CornerIntensity(unit, -3, 0, 0), 0) << "-768 / 1024 truncates to 0";
    const int16_t show[3] = {181, 181, 0};
    // The +128 bias of the mapping coordinates is an ambient term of about 45.
    EXPECT_EQ(CornerIntensity(show, 128, 128, 128), 45);
}

}  // namespace

namespace {

// The drawing routines walk the sorted list: triangles through their filler with the corners'
// data, sprites from the displaced projection (i1, upper left) to the vertex's own (i0).
class DrawObjectTest : public test::RenderTest {
  protected:
    static constexpr uint16_t kTarget = 0x5000, kTexture = 0x6000, kSprite = 0x7000;
    void SetUp() override {
        RenderTest::SetUp();
        MeshScene(3, 1, 1);
        // One triangle on vertices 0..2 and one sprite on vertex 3, its corner in slot 4.
        screenVertices[0] = {100, 50, -100};
        screenVertices[1] = {140, 50, -100};
        screenVertices[2] = {100, 90, -100};
        meshFaces[0] = {0, 1, 2};
        screenVertices[3] = {30, 40, -100};
        screenVertices[4] = {10, 20, 0};
        meshFaces[1] = {3, 4, 0};
        for (uint16_t i = 0; i < 3; ++i) {
            mapCoords[i] = {128, 128, 128};
            texCoords[i] = {0, 0};
        }
        std::memset(pc::Seg(kTarget), 0x50, 65536);
        std::memset(pc::Seg(kTexture), 7, 65536);
        std::memset(pc::Seg(kSprite), 0, 65536);
        pc::Seg(kSprite)[0] = 3;  // the sprite's texel (0, 0)
        visibleCount = 2;
        visibleFaces[1] = 0;
        visibleFaces[2] = 1;
    }
    static uint8_t At(int x, int y) { return pc::Seg(kTarget)[y * 320 + x]; }
};

TEST_F(DrawObjectTest, MappedDrawsTheTriangleAndTheSpriteFromItsDisplacedCorner) {
    spriteTexture = kSprite;
    DrawObjectMapped(kTarget, kTexture);
    EXPECT_EQ(At(105, 55), 0x57) << "the triangle's texel in the low nibble";
    EXPECT_EQ(At(10, 20), 0x53) << "the sprite's first texel at the displaced corner";
    EXPECT_EQ(At(11, 20), 0x50) << "texel 0 is skipped";
    EXPECT_EQ(At(9, 20), 0x50);
}

TEST_F(DrawObjectTest, ShadedLightsTheCornersWithTheLightAtLength256) {
    drawTarget = kTarget;
    drawTexture = kTexture;
    spriteTexture = kSprite;
    struct Case {
        LightVector light;
        uint8_t triangle;
    };
    const Case cases[] = {
        {{50, 50, 0}, (7 + 45) >> 1},                      // L = (181, 181, 0): 128 x 362 / 1024
        {{0x10000 + 50, 0x20000 + 50, 0}, (7 + 45) >> 1},  // only the low 16 bits count
        {{0, 0, -7}, (7 + 0) >> 1},                        // L = (0, 0, -256): -32 clamps to 0
        {{0, 0, 0}, (7 + 0) >> 1},                         // no length: intensity 0
    };
    for (const Case& c : cases) {
        std::memset(pc::Seg(kTarget), 0x50, 65536);
        lightVector = c.light;
        DrawObjectShaded();
        EXPECT_EQ(At(105, 55), c.triangle) << c.light.x << "," << c.light.y << "," << c.light.z;
        EXPECT_EQ(At(10, 20), (0x50 + 3) >> 1) << "the sprite averaged with the picture";
    }
}

}  // namespace
