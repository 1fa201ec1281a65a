// The visible-face list and its depth sort.
#include "render3d/face_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "render3d/fillers.h"
#include "render3d/scene.h"
#include "tests/render3d/render_fixture.h"

namespace {

using test::RenderTest;

class FaceListTest : public RenderTest {
  protected:
    // Triangles straight from screen corners: triangle k uses vertices 3k .. 3k + 2.
    struct Tri {
        ScreenVertex a, b, c;
    };
    void Triangles(const std::vector<Tri>& tris, const std::vector<int16_t>& spriteDepths = {}) {
        const uint16_t n = uint16_t(tris.size());
        const uint16_t sprites = uint16_t(spriteDepths.size());
        MeshScene(uint16_t(3 * n + sprites), n, sprites);
        for (uint16_t k = 0; k < n; ++k) {
            screenVertices[3 * k] = tris[k].a;
            screenVertices[3 * k + 1] = tris[k].b;
            screenVertices[3 * k + 2] = tris[k].c;
            meshFaces[k] = {uint16_t(3 * k), uint16_t(3 * k + 1), uint16_t(3 * k + 2)};
        }
        for (uint16_t k = 0; k < sprites; ++k) {
            const uint16_t v = uint16_t(3 * n + k);
            screenVertices[v] = {5000, -5000, spriteDepths[k]};  // far off screen
            meshFaces[n + k] = {v, uint16_t(v + 3 * n + sprites), 0};
        }
    }
    std::vector<uint16_t> Listed() const {
        return std::vector<uint16_t>(visibleFaces + 1, visibleFaces + 1 + visibleCount);
    }
    void Keys(const std::vector<int16_t>& keys) {
        MeshScene(1, 0, uint16_t(keys.size()));
        for (size_t i = 0; i < keys.size(); ++i) {
            faceKeys[i + 1] = keys[i];
            visibleFaces[i + 1] = uint16_t('a' + i);
        }
    }
    std::string Order(size_t n) const {
        std::string s;
        for (size_t i = 1; i <= n; ++i) s += char(visibleFaces[i]);
        return s;
    }
};

// Clockwise on the screen (D < 0) faces the camera.
constexpr ScreenVertex A{100, 100, -100}, B{120, 100, -100}, C{100, 120, -100};

TEST_F(FaceListTest, TrianglesMustFaceTheCameraAndLieBeyondTheDepthLimit) {
    const auto at = [](ScreenVertex v, int16_t depth) { return ScreenVertex{v.sx, v.sy, depth}; };
    Triangles({
        {A, C, B},                 // 0: faces away (D > 0)
        {A, B, C},                 // 1: faces the camera
        {A, B, {140, 100, -100}},  // 2: edge-on (D = 0)
        {at(A, -31), B, C},        // 3: -31 is below the limit
        {at(A, -30), B, C},        // 4: -30 is not
        {A, at(B, 0), C},          // 5: depth 0 (a vertex in the camera plane)
        {A, B, at(C, 40)},         // 6: behind the camera
    });
    BuildFaceList();
    EXPECT_EQ(Listed(), (std::vector<uint16_t>{1, 3}));
    EXPECT_EQ(faceKeys[1], -300);
    EXPECT_EQ(faceKeys[2], -231);
}

TEST_F(FaceListTest, TheBoundingBoxDecidesWhetherATriangleTouchesTheScreen) {
    const auto shifted = [](int dx, int dy) {
        return Tri{{int16_t(A.sx + dx), int16_t(A.sy + dy), -100},
                   {int16_t(B.sx + dx), int16_t(B.sy + dy), -100},
                   {int16_t(C.sx + dx), int16_t(C.sy + dy), -100}};
    };
    Triangles({
        shifted(-120, 0),  // 0: max x = 0
        shifted(-121, 0),  // 1: max x = -1
        shifted(219, 0),   // 2: min x = 319
        shifted(220, 0),   // 3: min x = 320
        shifted(0, -120),  // 4: max y = 0
        shifted(0, -121),  // 5
        shifted(0, 99),    // 6: min y = 199
        shifted(0, 100),   // 7
        // 8: a sliver past the lower left corner: its box touches the screen, the triangle
        // itself does not.
        {{-10, 195, -100}, {-9, 195, -100}, {10, 215, -100}},
    });
    BuildFaceList();
    EXPECT_EQ(Listed(), (std::vector<uint16_t>{0, 2, 4, 6, 8}));
    // Listed, and drawn as nothing.
    std::vector<uint8_t> texture(65536, 9), target(65536, 0);
    const Tri& s = Tri{{-10, 195, -100}, {-9, 195, -100}, {10, 215, -100}};
    FillTriangleNibble({s.a.sx, s.a.sy, 0, 0}, {s.b.sx, s.b.sy, 0, 0}, {s.c.sx, s.c.sy, 0, 0},
                       texture.data(), target.data());
    EXPECT_EQ(std::count(target.begin(), target.end(), 0), 65536);
}

TEST_F(FaceListTest, SpritesNeedOnlyTheirDepthAndSortAmongTheTriangles) {
    Triangles({{A, B, C}}, {-100, -30, -31, 50});
    BuildFaceList();
    // Sprite entries follow the triangles; the one far off screen is still listed.
    EXPECT_EQ(Listed(), (std::vector<uint16_t>{0, 1, 3}));
    EXPECT_EQ(faceKeys[2], -300) << "three depths, as a triangle's key";
    EXPECT_EQ(faceKeys[3], -93);
}

TEST_F(FaceListTest, SortOfNoneOrOneChangesNothing) {
    Keys({-5, -7});
    SortFaces(0);
    EXPECT_EQ(Order(2), "ab");
    SortFaces(1);
    EXPECT_EQ(Order(2), "ab");
}

// The order of equal keys is the one Hoare's scheme with the first key as pivot gives.
TEST_F(FaceListTest, SortOrdersEqualKeysAsThePartitionSwapsThem) {
    Keys({-9, -9, -9});
    SortFaces(3);
    EXPECT_EQ(Order(3), "bca");

    Keys({-300, -900, -600, -900});
    SortFaces(4);
    EXPECT_EQ(Order(4), "bdca");
    EXPECT_EQ(std::vector<int16_t>(faceKeys + 1, faceKeys + 5),
              (std::vector<int16_t>{-900, -900, -600, -300}));
}

TEST_F(FaceListTest, SortIsAPermutationInAscendingOrder) {
    std::mt19937 random(5);
    for (int n : {2, 3, 17, 300, 656}) {
        std::vector<int16_t> keys(n);
        // Few distinct keys, so that many are equal.
        for (auto& k : keys) k = int16_t(-int(random() % 40) * 3);
        MeshScene(1, 0, uint16_t(n));
        for (int i = 0; i < n; ++i) {
            faceKeys[i + 1] = keys[i];
            visibleFaces[i + 1] = uint16_t(i);
        }
        SortFaces(int16_t(n));
        for (int i = 1; i < n; ++i) EXPECT_LE(faceKeys[i], faceKeys[i + 1]) << n;
        std::vector<bool> seen(n);
        for (int i = 1; i <= n; ++i) {
            const uint16_t f = visibleFaces[i];
            ASSERT_LT(f, n);
            EXPECT_FALSE(seen[f]);
            seen[f] = true;
            EXPECT_EQ(faceKeys[i], keys[f]) << "each key stays with its face";
        }
        MeshFree();
    }
}

}  // namespace
