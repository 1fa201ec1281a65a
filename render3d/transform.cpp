#include "render3d/transform.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "base/palette.h"
#include "render3d/scene.h"

double sinTable[256];
double cosTable[256];
FixedMatrix nodeMatrix;
FixedMatrix parentMatrix;

namespace {

// 65536 x v, rounded to the nearest integer, halves away from zero.
int32_t ToFixed(double v) {
    return RoundHalfAway(v * kFixedOne);
}

// The sum and difference of 16-bit words, wrapping as the machine's registers do.
int16_t Add16(int16_t a, int16_t b) {
    return int16_t(uint16_t(a) + uint16_t(b));
}
int16_t Sub16(int16_t a, int16_t b) {
    return int16_t(uint16_t(a) - uint16_t(b));
}

// (value x 256) / w + centre: the product and the truncating quotient in 32 bits, the centre
// added to the quotient's low 16 bits.
int16_t Project(int16_t value, int32_t w, uint16_t centre) {
    const int32_t q = (int32_t(value) * 256) / w;
    return int16_t(uint16_t(q) + centre);
}

}  // namespace

int32_t TransformRow(const int32_t row[4], int16_t x, int16_t y, int16_t z) {
    const uint32_t sum = uint32_t(row[0]) * uint32_t(int32_t(x)) +
                         uint32_t(row[1]) * uint32_t(int32_t(y)) +
                         uint32_t(row[2]) * uint32_t(int32_t(z)) + uint32_t(row[3]);
    return int32_t(sum) >> kFixedShift;
}

void BuildSinTables() {
    for (int i = 0; i < 256; ++i) {
        sinTable[i] = std::sin(i * 2 * std::numbers::pi / 256);
        cosTable[i] = std::cos(i * 2 * std::numbers::pi / 256);
    }
}

void BuildNodeMatrix(uint8_t a, uint8_t b, uint8_t c, int16_t tx, int16_t ty, int16_t tz) {
    const double sA = sinTable[a], cA = cosTable[a];
    const double sB = sinTable[b], cB = cosTable[b];
    const double sC = sinTable[c], cC = cosTable[c];
    int32_t(&m)[4][4] = nodeMatrix.m;
    m[0][0] = ToFixed(cC * cA + sC * sB * sA);
    m[0][1] = ToFixed(cB * sA);
    m[0][2] = ToFixed(sC * cA - cC * sB * sA);
    m[0][3] = int32_t(tx) * kFixedOne;
    m[1][0] = ToFixed(sC * sB * cA - cC * sA);
    m[1][1] = ToFixed(cB * cA);
    m[1][2] = ToFixed(-cC * sB * cA - sC * sA);
    m[1][3] = int32_t(ty) * kFixedOne;
    m[2][0] = ToFixed(-sC * cB);
    m[2][1] = ToFixed(sB);
    m[2][2] = ToFixed(cC * cB);
    m[2][3] = int32_t(tz) * kFixedOne;
    m[3][0] = m[3][1] = m[3][2] = 0;
    m[3][3] = kFixedOne;
}

void ConcatParentMatrix() {
    FixedMatrix product;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += (parentMatrix.m[j][k] / double(kFixedOne)) *
                       (nodeMatrix.m[k][i] / double(kFixedOne));
            }
            product.m[j][i] = ToFixed(sum);
        }
    }
    nodeMatrix = product;
}

void ComputeMapCoords(uint16_t node) {
    const SceneNode& n = sceneNodes[node];
    for (uint32_t v = n.firstVertex; v < uint32_t(n.firstVertex) + n.vertexCount; ++v) {
        const VertexNormal& normal = vertexNormals[v];
        const int16_t dx = Sub16(normal.x, n.pivot.x);
        const int16_t dy = Sub16(normal.y, n.pivot.y);
        const int16_t dz = Sub16(normal.z, n.pivot.z);
        MapCoord& out = mapCoords[v];
        out.u = int16_t(uint16_t(TransformRow(nodeMatrix.m[0], dx, dy, dz)) + 128);
        out.v = int16_t(uint16_t(TransformRow(nodeMatrix.m[1], dx, dy, dz)) + 128);
        out.w = int16_t(uint16_t(TransformRow(nodeMatrix.m[2], dx, dy, dz)) + 128);
    }
}

void TransformNode(uint16_t node, int16_t ox, int16_t oy, int16_t oz) {
    const SceneNode& n = sceneNodes[node];
    parentMatrix = nodeMatrix;
    BuildNodeMatrix(n.angleA, n.angleB, n.angleC, Add16(n.position.x, ox), Add16(n.position.y, oy),
                    Add16(n.position.z, oz));
    ConcatParentMatrix();
    if (n.kind == MeshNode) ComputeMapCoords(node);
    if (n.childCount > 0) {
        const FixedMatrix own = nodeMatrix;
        for (uint16_t k = 0; k < n.childCount; ++k) {
            TransformNode(n.children[k], n.pivot.x, n.pivot.y, n.pivot.z);
            nodeMatrix = own;
        }
    }
    for (uint32_t v = n.firstVertex; v < uint32_t(n.firstVertex) + n.vertexCount; ++v) {
        const MeshVertex& p = meshVertices[v];
        const int16_t dx = Sub16(p.x, n.pivot.x);
        const int16_t dy = Sub16(p.y, n.pivot.y);
        const int16_t dz = Sub16(p.z, n.pivot.z);
        const int16_t c0 = int16_t(TransformRow(nodeMatrix.m[0], dx, dy, dz));
        const int16_t c1 = int16_t(TransformRow(nodeMatrix.m[1], dx, dy, dz));
        const int16_t c2 = int16_t(TransformRow(nodeMatrix.m[2], dx, dy, dz));
        const int16_t depth = Add16(c2, viewOffsetZ);
        const int32_t w = depth == 0 ? 1 : depth;
        const int16_t x = Add16(c0, viewOffsetX);
        const int16_t y = Add16(c1, viewOffsetY);
        screenVertices[v] = ScreenVertex{Project(x, w, 160), Project(y, w, 100), depth};
        if (n.kind != MeshNode) {
            // The opposite corner of the sprite drawn at this vertex; its depth is not written.
            ScreenVertex& corner = screenVertices[v + n.vertexCount];
            corner.sx = Project(Add16(x, n.spriteSize), w, 160);
            corner.sy = Project(Add16(y, n.spriteSize), w, 100);
        }
    }
}

void TransformScene() {
    BuildNodeMatrix(rootNode.angleA, rootNode.angleB, rootNode.angleC, rootNode.position.x,
                    rootNode.position.y, rootNode.position.z);
    const FixedMatrix root = nodeMatrix;
    for (uint16_t k = 0; k < rootNode.childCount; ++k) {
        TransformNode(rootNode.children[k], rootNode.position.x, rootNode.position.y,
                      rootNode.position.z);
        nodeMatrix = root;
    }
}

void ComputeVertexNormals() {
    for (uint32_t i = 0; i < meshVertexCount; ++i) {
        double sx = 0, sy = 0, sz = 0;
        int count = 0;
        for (uint32_t f = 0; f < triangleCount; ++f) {
            const MeshFace& face = meshFaces[f];
            if (face.i0 != i && face.i1 != i && face.i2 != i) continue;
            const MeshVertex& p0 = meshVertices[face.i0];
            const MeshVertex& p1 = meshVertices[face.i1];
            const MeshVertex& p2 = meshVertices[face.i2];
            const int64_t e1x = p1.x - p0.x, e1y = p1.y - p0.y, e1z = p1.z - p0.z;
            const int64_t e2x = p2.x - p0.x, e2y = p2.y - p0.y, e2z = p2.z - p0.z;
            sx += double(e1y * e2z - e2y * e1z);
            sy += double(e1z * e2x - e2z * e1x);
            sz += double(e1x * e2y - e2x * e1y);
            ++count;
        }
        if (count == 0) continue;  // a vertex of no triangle keeps what the arrays held
        const double ax = sx / count, ay = sy / count, az = sz / count;
        const double len = std::sqrt(ax * ax + ay * ay + az * az) + 1;
        const VertexNormal normal{int16_t(RoundHalfAway(ax / len * 120)),
                                  int16_t(RoundHalfAway(ay / len * 120)),
                                  int16_t(RoundHalfAway(az / len * 120))};
        vertexNormals[i] = normal;
        mapCoords[i] = MapCoord{normal.x, normal.y, normal.z};
    }
}

void ResetTransformState() {
    std::memset(sinTable, 0, sizeof sinTable);
    std::memset(cosTable, 0, sizeof cosTable);
    nodeMatrix = FixedMatrix{};
    parentMatrix = FixedMatrix{};
}
