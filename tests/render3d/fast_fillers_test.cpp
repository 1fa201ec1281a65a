// The fast fillers against the step-by-step ones: the same bytes, in and around the picture, over
// dense sweeps of triangles and sprites, in every vector form this processor runs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "render3d/fillers.h"
#include "tests/support/vector_targets.h"

namespace {

// A whole 64 KB buffer, so that bytes past the picture are compared too.
using Buffer = std::vector<uint8_t>;

// 64 KB of random bytes from a random place in a fixed pool of them.
Buffer RandomBuffer(std::mt19937& random) {
    static const Buffer pool = [] {
        std::mt19937 fill(1);
        Buffer b(2 * 65536);
        for (auto& v : b) v = uint8_t(fill());
        return b;
    }();
    const size_t from = random() % 65536;
    return Buffer(pool.begin() + long(from), pool.begin() + long(from) + 65536);
}

// Triangles of the kinds that take different paths through the walk.
struct TriangleMaker {
    std::mt19937& random;

    int16_t In(int lo, int hi) { return int16_t(lo + int(random() % uint32_t(hi - lo + 1))); }
    int16_t Any() { return int16_t(uint16_t(random())); }

    // Corner i of a triangle of kind k: x, y, texel column, texel row, intensity.
    std::array<std::array<int16_t, 5>, 3> Make(int kind) {
        std::array<std::array<int16_t, 5>, 3> c{};
        for (auto& corner : c) {
            switch (kind % 6) {
                case 0:  // on and around the screen
                    corner = {In(-40, 360), In(-40, 240), In(-300, 600), In(-300, 600), In(0, 63)};
                    break;
                case 1:  // small, within a few pixels of each other
                    corner = {In(150, 160), In(90, 100), In(0, 255), In(0, 255), In(0, 63)};
                    break;
                case 2:  // anywhere in 16 bits, texture and intensity too
                    corner = {Any(), Any(), Any(), Any(), Any()};
                    break;
                case 3:  // far off the screen on one side, reaching across it
                    corner = {In(-20000, 20000), In(-300, 500), Any(), Any(), In(0, 63)};
                    break;
                case 4:  // intensities at the clamps, steep texture gradients
                    corner = {In(-10, 330), In(-10, 210), In(-32768, 32767), In(-2000, 2000),
                              int16_t(random() % 2 ? 63 : 0)};
                    break;
                default:  // wide and tall: spans beyond the reciprocal table
                    corner = {In(-1500, 1800), In(-50, 250), In(-400, 400), In(-400, 400),
                              In(0, 63)};
                    break;
            }
        }
        switch (random() % 8) {
            case 0:  // flat top
                c[1][1] = c[0][1];
                break;
            case 1:  // flat bottom
                c[2][1] = c[1][1];
                break;
            case 2:  // all on one row
                c[1][1] = c[2][1] = c[0][1];
                break;
            case 3:  // a sliver: the third corner next to the line through the first two
                c[2][0] = int16_t((c[0][0] + c[1][0]) / 2 + In(-1, 1));
                c[2][1] = int16_t((c[0][1] + c[1][1]) / 2 + In(-1, 1));
                break;
            case 4:  // one row high
                c[1][1] = int16_t(c[0][1] + In(0, 1));
                c[2][1] = int16_t(c[0][1] + 1);
                break;
            default:
                break;
        }
        return c;
    }
};

TEST(FastTrianglesTest, MatchTheSteps) {
    test::ForEachVectorForm([](const std::string& form) {
        std::mt19937 random(20240611);
        TriangleMaker maker{random};
        const Buffer texture = RandomBuffer(random);
        int drawn = 0;
        for (int i = 0; i < 12000; ++i) {
            const auto c = maker.Make(i);
            const Buffer before = RandomBuffer(random);
            Buffer fast = before;
            Buffer slow = before;
            if (i % 2 == 0) {
                const auto lit = [&](int k) {
                    return LitCorner{c[k][0], c[k][1], c[k][2], c[k][3], c[k][4]};
                };
                FillTriangleLit(lit(0), lit(1), lit(2), texture.data(), fast.data());
                FillTriangleLitReference(lit(0), lit(1), lit(2), texture.data(), slow.data());
            } else {
                const auto mapped = [&](int k) {
                    return MappedCorner{c[k][0], c[k][1], c[k][2], c[k][3]};
                };
                FillTriangleNibble(mapped(0), mapped(1), mapped(2), texture.data(), fast.data());
                FillTriangleNibbleReference(mapped(0), mapped(1), mapped(2), texture.data(),
                                            slow.data());
            }
            ASSERT_EQ(fast, slow) << form << " triangle " << i << " (" << c[0][0] << "," << c[0][1]
                                  << ") (" << c[1][0] << "," << c[1][1] << ") (" << c[2][0] << ","
                                  << c[2][1] << ")";
            drawn += fast != before;
        }
        EXPECT_GT(drawn, 4000) << "most of the sweep draws something";
    });
}

// The painter's order of a frame: many triangles over each other into one picture.
TEST(FastTrianglesTest, OverlappingOnesMatchTheSteps) {
    test::ForEachVectorForm([](const std::string& form) {
        std::mt19937 random(7);
        TriangleMaker maker{random};
        const Buffer texture = RandomBuffer(random);
        Buffer fast = RandomBuffer(random);
        Buffer slow = fast;
        for (int i = 0; i < 3000; ++i) {
            const auto c = maker.Make(i % 2 == 0 ? 0 : 1);
            const auto lit = [&](int k) {
                return LitCorner{c[k][0], c[k][1], c[k][2], c[k][3], c[k][4]};
            };
            FillTriangleLit(lit(0), lit(1), lit(2), texture.data(), fast.data());
            FillTriangleLitReference(lit(0), lit(1), lit(2), texture.data(), slow.data());
            const auto mapped = [&](int k) {
                return MappedCorner{c[k][1], c[k][0], c[k][3], c[k][2]};
            };
            FillTriangleNibble(mapped(0), mapped(1), mapped(2), texture.data(), fast.data());
            FillTriangleNibbleReference(mapped(0), mapped(1), mapped(2), texture.data(),
                                        slow.data());
        }
        EXPECT_EQ(fast, slow) << form;
    });
}

TEST(FastSpritesTest, MatchTheSteps) {
    test::ForEachVectorForm([](const std::string& form) {
        std::mt19937 random(99);
        Buffer sprite(65536, 0);
        for (int r = 0; r <= 64; ++r) {
            for (int c = 0; c < 256; ++c)
                sprite[size_t(r * 256 + c)] = uint8_t(random() % 3 ? random() : 0);
        }
        const auto in = [&](int lo, int hi) {
            return int16_t(lo + int(random() % uint32_t(hi - lo + 1)));
        };
        for (int i = 0; i < 6000; ++i) {
            int16_t x1, y1, x2, y2;
            if (i % 64 == 63) {  // anywhere in 16 bits
                x1 = int16_t(uint16_t(random()));
                y1 = int16_t(uint16_t(random()));
                x2 = int16_t(uint16_t(random()));
                y2 = int16_t(uint16_t(random()));
            } else {
                x1 = in(-120, 340);
                y1 = in(-120, 220);
                x2 = int16_t(x1 + in(-2, i % 4 == 2 ? 700 : 90));
                y2 = int16_t(y1 + in(-2, i % 4 == 2 ? 500 : 90));
            }
            Buffer fast = RandomBuffer(random);
            Buffer slow = fast;
            DrawSpriteBlend(x1, y1, x2, y2, fast.data(), sprite.data());
            DrawSpriteBlendReference(x1, y1, x2, y2, slow.data(), sprite.data());
            DrawSpriteNibble(y1, x1, y2, x2, fast.data(), sprite.data());
            DrawSpriteNibbleReference(y1, x1, y2, x2, slow.data(), sprite.data());
            ASSERT_EQ(fast, slow) << form << " " << x1 << "," << y1 << " " << x2 << "," << y2;
        }
    });
}

}  // namespace
