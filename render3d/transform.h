#pragma once
// Normals, node transforms, perspective projection and mapping coordinates.
//
// Matrices are built in floating point and stored as 16.16 fixed point; the per-vertex work is
// 32-bit integer arithmetic. Camera space: with viewOffsetZ = -256 a point in front of the
// camera has negative depth, +x runs to the left of the screen and +y upwards.
#include <cstdint>

extern double sinTable[256];
extern double cosTable[256];

// 16.16 fixed point: 65536 = 1.0.
inline constexpr int kFixedShift = 16;
inline constexpr int32_t kFixedOne = 1 << kFixedShift;

// Rows 0..2 give camera-space x, y, z; column 3 is the translation; row 3 is (0, 0, 0, 1.0).
struct FixedMatrix {
    int32_t m[4][4];
};
extern FixedMatrix nodeMatrix;    // the matrix of the node being transformed
extern FixedMatrix parentMatrix;  // the parent's, while a node's matrix is composed

void BuildSinTables();
// vertexNormals and mapCoords of every mesh vertex, from the positions and the triangles.
void ComputeVertexNormals();
// nodeMatrix := Rz(-A) Rx(B) Ry(C) with translation (tx, ty, tz).
void BuildNodeMatrix(uint8_t a, uint8_t b, uint8_t c, int16_t tx, int16_t ty, int16_t tz);
// nodeMatrix := parentMatrix x nodeMatrix.
void ConcatParentMatrix();
// Walks the tree from rootNode: screenVertices for every reached vertex, mapCoords for the
// vertices of mesh nodes.
void TransformScene();
void TransformNode(uint16_t node, int16_t ox, int16_t oy, int16_t oz);
void ComputeMapCoords(uint16_t node);

// One row of a point transformed by a matrix: (row . (x, y, z, 1)) >> 16 in wrapping 32-bit
// arithmetic, the shift arithmetic.
int32_t TransformRow(const int32_t row[4], int16_t x, int16_t y, int16_t z);

void ResetTransformState();
