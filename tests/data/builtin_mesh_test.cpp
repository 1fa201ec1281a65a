// The built-in mesh: its fixed entries, its shape as a closed surface, and its table being what
// the tool makes of the source.
#include "data/builtin_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/support/paths.h"
#include "tools/lib/mesh_builder.h"

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

tools::BuiltMesh CompiledMesh() {
    tools::BuiltMesh mesh;
    for (const MeshVertex& v : builtinVertices) mesh.vertices.push_back({v.x, v.y, v.z});
    for (const MeshFace& f : builtinFaces) mesh.faces.push_back({f.i0, f.i1, f.i2});
    return mesh;
}

TEST(BuiltinMeshTest, HoldsTheFixedEntries) {
    const MeshVertex first[] = {{28, -82, 5}, {18, 48, 11}, {64, 9, -80}, {44, 16, 70}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(builtinVertices[i].x, first[i].x) << i;
        EXPECT_EQ(builtinVertices[i].y, first[i].y) << i;
        EXPECT_EQ(builtinVertices[i].z, first[i].z) << i;
    }
    const MeshFace faces[] = {{0, 4, 11}, {4, 5, 46}, {4, 46, 11}, {11, 46, 12}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(builtinFaces[i].i0, faces[i].i0) << i;
        EXPECT_EQ(builtinFaces[i].i1, faces[i].i1) << i;
        EXPECT_EQ(builtinFaces[i].i2, faces[i].i2) << i;
    }
    const MeshFace& last = builtinFaces[kBuiltinFaceCount - 1];
    EXPECT_EQ(last.i0, 31);
    EXPECT_EQ(last.i1, 32);
    EXPECT_EQ(last.i2, 2);
}

// Every edge in exactly two triangles, wound opposite ways; one shell; no degenerate
// triangle; every vertex used; a positive signed volume (wound outwards).
TEST(BuiltinMeshTest, IsAClosedOutwardWoundSurface) {
    EXPECT_EQ(tools::CheckClosedMesh(CompiledMesh()), "");
    EXPECT_EQ(kBuiltinFaceCount * 3 / 2, 384) << "edges";
}

TEST(BuiltinMeshTest, LiesInItsExtentAndTouchesEveryBound) {
    const auto [xlo, xhi] =
        std::minmax_element(std::begin(builtinVertices), std::end(builtinVertices),
                            [](const MeshVertex& a, const MeshVertex& b) { return a.x < b.x; });
    const auto [ylo, yhi] =
        std::minmax_element(std::begin(builtinVertices), std::end(builtinVertices),
                            [](const MeshVertex& a, const MeshVertex& b) { return a.y < b.y; });
    const auto [zlo, zhi] =
        std::minmax_element(std::begin(builtinVertices), std::end(builtinVertices),
                            [](const MeshVertex& a, const MeshVertex& b) { return a.z < b.z; });
    EXPECT_EQ(xlo->x, -25);
    EXPECT_EQ(xhi->x, 104);
    EXPECT_EQ(ylo->y, -82);
    EXPECT_EQ(yhi->y, 73);
    EXPECT_EQ(zlo->z, -83);
    EXPECT_EQ(zhi->z, 78);
}

// The checker itself finds the faults it is there for.
TEST(BuiltinMeshTest, TheCheckerFindsOpenInwardAndDegenerateMeshes) {
    tools::BuiltMesh tetra;
    tetra.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
    tetra.faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    EXPECT_EQ(tools::CheckClosedMesh(tetra), "");
    tools::BuiltMesh inward = tetra;
    for (auto& f : inward.faces) std::swap(f[1], f[2]);
    EXPECT_EQ(tools::CheckClosedMesh(inward), "the faces are wound inwards");
    tools::BuiltMesh open = tetra;
    open.faces.pop_back();
    EXPECT_NE(tools::CheckClosedMesh(open).find("one triangle"), std::string::npos);
    tools::BuiltMesh flipped = tetra;
    std::swap(flipped.faces[0][1], flipped.faces[0][2]);
    EXPECT_NE(tools::CheckClosedMesh(flipped).find("twice"), std::string::npos);
    tools::BuiltMesh flat = tetra;
    flat.vertices[3] = {5, 5, 0};
    EXPECT_NE(tools::CheckClosedMesh(flat).find("degenerate"), std::string::npos);
    tools::BuiltMesh two = tetra;
    for (auto p : tetra.vertices) two.vertices.push_back({int16_t(p[0] + 50), p[1], p[2]});
    for (auto f : tetra.faces)
        two.faces.push_back({uint16_t(f[0] + 4), uint16_t(f[1] + 4), uint16_t(f[2] + 4)});
    EXPECT_EQ(tools::CheckClosedMesh(two), "2 shells");
}

TEST(BuiltinMeshTest, TheTableIsWhatTheToolMakesOfTheSource) {
    tools::MeshSource source;
    tools::BuiltMesh mesh;
    std::string error;
    ASSERT_TRUE(
        tools::ParseMeshSource(ReadText(test::SourcePath("data/builtin_mesh.txt")), source, error))
        << error;
    ASSERT_TRUE(tools::BuildMesh(source, mesh, error)) << error;
    EXPECT_EQ(tools::MeshTableSource(mesh), ReadText(test::SourcePath("data/builtin_mesh.cpp")))
        << "regenerate with: build_mesh data/builtin_mesh.txt data/builtin_mesh.cpp";
}

// Fixed faces that the lathe does not hold, each found many times for the ones before it: the
// search ends on its bound of tries, named, rather than taking hours.
TEST(BuiltinMeshTest, AFaceSearchWithoutEndIsRefusedOnItsBound) {
    tools::MeshSource source;
    std::string error;
    ASSERT_TRUE(
        tools::ParseMeshSource(ReadText(test::SourcePath("data/builtin_mesh.txt")), source, error))
        << error;
    source.fixedVertices.clear();
    // Faces of free labels match any lathe face, so every order of them is tried before the last,
    // which no face holds (a label twice).
    source.firstFaces = {{100, 101, 102}, {103, 104, 105}, {106, 107, 108}, {109, 110, 110}};
    tools::BuiltMesh mesh;
    EXPECT_FALSE(tools::BuildMesh(source, mesh, error));
    EXPECT_EQ(error, "the fixed faces take more than " + std::to_string(tools::kMaxFaceTries) +
                         " tries to find in the lathe");
}

}  // namespace
