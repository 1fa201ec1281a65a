// Node matrices, the walk of the node tree, projection, mapping coordinates and normals.
#include "render3d/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render3d/scene.h"
#include "tests/render3d/render_fixture.h"

namespace {

using test::RenderTest;

void ExpectMatrix(const FixedMatrix& got, const int32_t (&want)[4][4]) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(got.m[r][c], want[r][c]) << r << "," << c;
    }
}

TEST_F(RenderTest, NodeMatrixOfZeroAnglesIsTheIdentityWithItsTranslation) {
    BuildNodeMatrix(0, 0, 0, 0, 0, 0);
    ExpectMatrix(nodeMatrix,
                 {{65536, 0, 0, 0}, {0, 65536, 0, 0}, {0, 0, 65536, 0}, {0, 0, 0, 65536}});
    BuildNodeMatrix(0, 0, 0, -3, 7, -32768);
    EXPECT_EQ(nodeMatrix.m[0][3], -3 * 65536);
    EXPECT_EQ(nodeMatrix.m[1][3], 7 * 65536);
    EXPECT_EQ(nodeMatrix.m[2][3], -32768 * 65536);
}

// A quarter turn on each angle alone: A about z (backwards), B about x, C about y.
TEST_F(RenderTest, QuarterTurnsTurnAboutTheirAxes) {
    const int32_t one = 65536;
    BuildNodeMatrix(64, 0, 0, 0, 0, 0);
    ExpectMatrix(nodeMatrix, {{0, one, 0, 0}, {-one, 0, 0, 0}, {0, 0, one, 0}, {0, 0, 0, one}});
    BuildNodeMatrix(0, 64, 0, 0, 0, 0);
    ExpectMatrix(nodeMatrix, {{one, 0, 0, 0}, {0, 0, -one, 0}, {0, one, 0, 0}, {0, 0, 0, one}});
    BuildNodeMatrix(0, 0, 64, 0, 0, 0);
    ExpectMatrix(nodeMatrix, {{0, 0, one, 0}, {0, one, 0, 0}, {-one, 0, 0, 0}, {0, 0, 0, one}});
}

// The table's entries are the product Rz(-A) Rx(B) Ry(C), rounded.
TEST_F(RenderTest, NodeMatrixIsTheProductOfTheThreeTurns) {
    using M3 = std::array<std::array<double, 3>, 3>;
    const auto mul = [](const M3& a, const M3& b) {
        M3 p{};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 3; ++k) p[r][c] += a[r][k] * b[k][c];
        return p;
    };
    for (const auto& [a, b, c] : {std::array<int, 3>{20, 100, 200}, {255, 1, 128}, {77, 190, 33}}) {
        const double ta = -a * 2 * std::numbers::pi / 256, tb = b * 2 * std::numbers::pi / 256,
                     tc = c * 2 * std::numbers::pi / 256;
        const M3 rz{{{std::cos(ta), -std::sin(ta), 0}, {std::sin(ta), std::cos(ta), 0}, {0, 0, 1}}};
        const M3 rx{{{1, 0, 0}, {0, std::cos(tb), -std::sin(tb)}, {0, std::sin(tb), std::cos(tb)}}};
        const M3 ry{{{std::cos(tc), 0, std::sin(tc)}, {0, 1, 0}, {-std::sin(tc), 0, std::cos(tc)}}};
        const M3 want = mul(mul(rz, rx), ry);
        BuildNodeMatrix(uint8_t(a), uint8_t(b), uint8_t(c), 0, 0, 0);
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(nodeMatrix.m[r][k], want[r][k] * 65536, 1.0) << a << " " << r << k;
            }
        }
    }
}

TEST_F(RenderTest, ConcatComposesParentThenNode) {
    BuildNodeMatrix(0, 0, 0, 10, 20, 30);
    parentMatrix = nodeMatrix;
    BuildNodeMatrix(64, 0, 0, 1, 2, 3);
    ConcatParentMatrix();
    // Parent (a translation) x node (a quarter turn with its own translation).
    const int32_t one = 65536;
    ExpectMatrix(
        nodeMatrix,
        {{0, one, 0, 11 * one}, {-one, 0, 0, 22 * one}, {0, 0, one, 33 * one}, {0, 0, 0, one}});
    // Rounding of the product, halves away from zero: 0.5 x 0.5 of 1/65536 units.
    parentMatrix = FixedMatrix{{{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 65536}}};
    nodeMatrix = FixedMatrix{{{32768, 0, 0, -32768}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 65536}}};
    ConcatParentMatrix();
    EXPECT_EQ(nodeMatrix.m[0][0], 1) << "1 x 0.5 = 0.5 rounds up";
    EXPECT_EQ(nodeMatrix.m[0][3], -1) << "-0.5 rounds away from zero";
}

TEST_F(RenderTest, TransformRowWrapsIn32BitsAndShiftsArithmetically) {
    const int32_t row[4] = {65536, 0, 0, 0};
    EXPECT_EQ(TransformRow(row, -1, 0, 0), -1);
    const int32_t half[4] = {32768, 0, 0, 0};
    EXPECT_EQ(TransformRow(half, -1, 0, 0), -1) << "-0.5 floors to -1";
    const int32_t big[4] = {65536, 65536, 0, 0};
    // 32767 + 32767 = 65534 fits; 0x7FFF0000 + 0x7FFF0000 wraps to a negative sum.
    EXPECT_EQ(TransformRow(big, 32767, 32767, 0), -2);
}

// With identity matrices and viewOffsetZ -256, (x, y, z) projects to
// (160 + 256x / (z - 256), 100 + 256y / (z - 256)), the quotient truncated, at depth z - 256.
TEST_F(RenderTest, ProjectionOfTheIdentityScene) {
    struct Case {
        MeshVertex p;
        ScreenVertex want;
    };
    const Case cases[] = {
        {{0, 0, 0}, {160, 100, -256}},
        {{10, 20, 0}, {150, 80, -256}},      // +x runs left, +y up
        {{3, 0, 100}, {156, 100, -156}},     // -768 / 156 = -4.92 truncates to -4
        {{100, -50, 100}, {-4, 182, -156}},  // off screen: no clipping here
        {{-7, 3, -300}, {163, 99, -556}},
        {{1, 2, 256}, {416, 612, 0}},    // depth 0 is divided by 1 and stored as 0
        {{10, 0, 300}, {218, 100, 44}},  // behind the camera: mirrored through the centre
    };
    MeshScene(std::size(cases), 0);
    for (size_t i = 0; i < std::size(cases); ++i) meshVertices[i] = cases[i].p;
    TransformScene();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const ScreenVertex& s = screenVertices[i];
        EXPECT_EQ(s.sx, cases[i].want.sx) << i;
        EXPECT_EQ(s.sy, cases[i].want.sy) << i;
        EXPECT_EQ(s.depth, cases[i].want.depth) << i;
    }
}

TEST_F(RenderTest, ViewOffsetsEnterBeforeTheDivide) {
    MeshScene(1, 0);
    meshVertices[0] = {10, 10, 0};
    viewOffsetX = 6;
    viewOffsetY = -10;
    viewOffsetZ = -128;
    TransformScene();
    EXPECT_EQ(screenVertices[0].sx, 160 + (16 * 256) / -128);
    EXPECT_EQ(screenVertices[0].sy, 100);
    EXPECT_EQ(screenVertices[0].depth, -128);
}

// The root's position is its translation and again its children's offset; a child's matrix
// translates by its position plus the parent's pivot.
TEST_F(RenderTest, PositionsAndPivotsAlongTheTree) {
    MeshScene(1, 0, 1);
    rootNode.position = {5, 0, 0};
    sceneNodes[0].vertexCount = 1;
    sceneNodes[0].pivot = {0, 0, 10};
    sceneNodes[0].childCount = 1;
    sceneNodes[0].children[0] = 1;
    sceneNodes[1].kind = SpriteNode;
    sceneNodes[1].firstVertex = 1;
    sceneNodes[1].vertexCount = 1;
    sceneNodes[1].spriteSize = 22;
    meshVertices[0] = {0, 0, 0};
    meshVertices[1] = {0, 0, 0};
    TransformScene();
    // Mesh vertex: x = 5 + 5, z = 0 - 10.
    EXPECT_EQ(screenVertices[0].sx, 160 + (10 * 256) / -266);
    EXPECT_EQ(screenVertices[0].depth, -266);
    // Sprite vertex: its matrix translates by the mesh node's pivot, z = 0 + 10.
    EXPECT_EQ(screenVertices[1].sx, 160 + (10 * 256) / -246);
    EXPECT_EQ(screenVertices[1].depth, -246);
    // Its second projection, spriteSize further in x and y, lies up and to the left.
    EXPECT_EQ(screenVertices[2].sx, 160 + (32 * 256) / -246);
    EXPECT_EQ(screenVertices[2].sy, 100 + (22 * 256) / -246);
    EXPECT_EQ(screenVertices[2].depth, kMarkerWord) << "the copy's depth is not written";
}

TEST_F(RenderTest, MapCoordsAreTheFullyTransformedNormalsPlus128) {
    MeshScene(2, 0);
    vertexNormals[0] = {100, -20, 3};
    vertexNormals[1] = {0, 120, 0};
    TransformScene();
    EXPECT_EQ(mapCoords[0].u, 228);
    EXPECT_EQ(mapCoords[0].v, 108);
    EXPECT_EQ(mapCoords[0].w, 131);
    // A quarter turn about z swaps the axes; the pivot is subtracted first and the
    // translation (position) is added, not only the rotation.
    sceneNodes[0].angleA = 64;
    sceneNodes[0].pivot = {10, 0, 0};
    sceneNodes[0].position = {0, 0, 7};
    TransformScene();
    EXPECT_EQ(mapCoords[0].u, -20 + 128);
    EXPECT_EQ(mapCoords[0].v, -(100 - 10) + 128);
    EXPECT_EQ(mapCoords[0].w, 3 + 7 + 128);
    EXPECT_EQ(mapCoords[1].u, 120 + 128);
    EXPECT_EQ(mapCoords[1].v, 10 + 128);
}

// Face normals are summed unnormalised (larger triangles weigh more), averaged and scaled to
// 120 / (length + 1); a vertex of no triangle keeps what its entries held.
TEST_F(RenderTest, VertexNormalsAverageTheFaceNormals) {
    MeshScene(5, 2, 1);
    meshVertices[0] = {0, 0, 0};
    meshVertices[1] = {10, 0, 0};
    meshVertices[2] = {0, 10, 0};
    meshVertices[3] = {0, 0, 20};
    meshVertices[4] = {0, 0, 0};
    meshFaces[0] = {0, 1, 2};  // normal (0, 0, 100)
    meshFaces[1] = {0, 2, 3};  // normal (200, 0, 0)
    meshFaces[2] = {4, 1, 2};  // a sprite entry: never a triangle
    ComputeVertexNormals();
    // Vertex 0: mean (100, 0, 50), length 111.80 + 1.
    EXPECT_EQ(vertexNormals[0].x, 106);
    EXPECT_EQ(vertexNormals[0].y, 0);
    EXPECT_EQ(vertexNormals[0].z, 53);
    // Vertex 1: (0, 0, 100) / 101 x 120 = 118.8.
    EXPECT_EQ(vertexNormals[1].z, 119);
    EXPECT_EQ(mapCoords[1].w, 119) << "mapCoords gets the same";
    EXPECT_EQ(vertexNormals[3].x, 119);
    EXPECT_EQ(vertexNormals[4].x, kMarkerWord) << "in no triangle: untouched";
    EXPECT_EQ(mapCoords[4].u, kMarkerWord);
}

}  // namespace
