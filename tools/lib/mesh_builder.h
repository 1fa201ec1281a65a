#pragma once
// The built-in mesh, generated from its readable source (data/builtin_mesh.txt): a star-shaped
// lathe of rings between two poles, fitted into the mesh's extent, labelled so that the fixed
// vertices and faces hold, checked, and written as the C++ table data/builtin_mesh.cpp.
//
// Bounds: points 4..64 a ring (a multiple of 4), at most 64 rings, coordinates of the extent and
// of fixed vertices whole numbers -32768..32767, labels 0..65535; a line beyond them is refused
// with "line N: cannot read KEY (RULE)".
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

inline constexpr int kMaxRingPoints = 64;
inline constexpr size_t kMaxRings = 64;
// The fixed faces are found among the lathe's faces by a search that backtracks; a source whose
// faces would take longer than this many tries of a face is refused.
inline constexpr size_t kMaxFaceTries = 20'000'000;

struct MeshRing {
    double y, cx, cz;  // height and centre of the ring
    double rx, rz;     // semi-axes at the long tips
    double shortTip;   // radius factor of every other tip
    double valley;     // radius factor of the valleys between the tips
    double turn_deg;   // rotation of the ring about the vertical axis
};

struct FixedVertex {
    uint16_t label;
    std::array<int16_t, 3> position;
};

struct MeshSource {
    int points = 0;  // vertices per ring: 4k are long tips, 4k + 2 short tips, odd ones valleys
    std::array<double, 3> bottomPole{}, topPole{};
    std::vector<MeshRing> rings;  // bottom to top
    double warp = 0;              // radius of the bump that carries a fixed vertex to its place
    std::array<std::array<int16_t, 2>, 3> extent{};  // x, y, z: lowest and highest coordinate
    std::vector<FixedVertex> fixedVertices;
    std::vector<std::array<uint16_t, 3>> firstFaces;  // the table's first faces, in order
    std::array<uint16_t, 3> lastFace{};
};

struct BuiltMesh {
    std::vector<std::array<int16_t, 3>> vertices;
    std::vector<std::array<uint16_t, 3>> faces;
    std::string notes;  // how far each fixed vertex moved from the lathe to its given place
};

// Reads the source's lines; false with a message naming the line on a mistake.
bool ParseMeshSource(const std::string& text, MeshSource& source, std::string& error);
// Generates, labels and checks the mesh; false with a message when a rule does not hold.
bool BuildMesh(const MeshSource& source, BuiltMesh& mesh, std::string& error);
// What is wrong with a mesh as a closed, outward-wound, one-shell surface within the extent
// (empty when nothing is).
std::string CheckClosedMesh(const BuiltMesh& mesh);
// The text of data/builtin_mesh.cpp.
std::string MeshTableSource(const BuiltMesh& mesh);

}  // namespace tools
