#include "render3d/scene.h"

#include <bit>
#include <cstring>

#include "base/dos.h"
#include "platform/pc.h"
#include "render3d/transform.h"

static_assert(std::endian::native == std::endian::little,
              "the mesh arrays are little-endian words in the machine's memory");
static_assert(sizeof(MeshVertex) == 6 && sizeof(MeshFace) == 6 && sizeof(ScreenVertex) == 6 &&
              sizeof(VertexNormal) == 6 && sizeof(MapCoord) == 6 && sizeof(TexCoord) == 4);

uint16_t meshVertexCount;
uint16_t faceCount;
uint16_t triangleCount;
uint16_t visibleCount;

MeshVertex* meshVertices;
ScreenVertex* screenVertices;
VertexNormal* vertexNormals;
MapCoord* mapCoords;
MeshFace* meshFaces;
TexCoord* texCoords;
uint16_t* visibleFaces;
int16_t* faceKeys;

SceneNode rootNode;
SceneNode sceneNodes[2];

int16_t viewOffsetX, viewOffsetY, viewOffsetZ;
LightVector lightVector;
uint16_t drawTarget, drawTexture, spriteTexture;

namespace {

constexpr int kArrayCount = 8;
// The segments of the eight blocks while a scene is held, in the order MeshAlloc takes them.
uint16_t arraySeg[kArrayCount];
bool arraysHeld;

void ClearArrayPointers() {
    meshVertices = nullptr;
    screenVertices = nullptr;
    vertexNormals = nullptr;
    mapCoords = nullptr;
    meshFaces = nullptr;
    texCoords = nullptr;
    visibleFaces = nullptr;
    faceKeys = nullptr;
}

}  // namespace

bool MeshAlloc(uint16_t spriteCount, uint16_t vertexCount, uint16_t faces) {
    const uint32_t s = spriteCount, m = vertexCount, f = faces;
    const uint32_t bytes[kArrayCount] = {
        6 * (s + m),      // meshVertices
        6 * (s + 2 * m),  // screenVertices
        6 * m,            // vertexNormals
        6 * m,            // mapCoords
        6 * f,            // meshFaces
        4 * (s + m),      // texCoords
        2 * (f + 1),      // visibleFaces
        2 * (f + 1),      // faceKeys
    };
    for (int i = 0; i < kArrayCount; ++i) {
        // Each block is floor(bytes / 16) + 1 paragraphs. A size beyond what a DOS request can
        // name is a refusal like any other.
        const uint32_t paragraphs = bytes[i] / 16 + 1;
        if (paragraphs > 0xFFFF || !DosAlloc(arraySeg[i], uint16_t(paragraphs))) {
            // A refused array: give back what was obtained so the part can end cleanly.
            for (int k = i - 1; k >= 0; --k) DosFree(arraySeg[k]);
            ClearArrayPointers();
            return false;
        }
    }
    arraysHeld = true;
    meshVertices = reinterpret_cast<MeshVertex*>(pc::Seg(arraySeg[0]));
    screenVertices = reinterpret_cast<ScreenVertex*>(pc::Seg(arraySeg[1]));
    vertexNormals = reinterpret_cast<VertexNormal*>(pc::Seg(arraySeg[2]));
    mapCoords = reinterpret_cast<MapCoord*>(pc::Seg(arraySeg[3]));
    meshFaces = reinterpret_cast<MeshFace*>(pc::Seg(arraySeg[4]));
    texCoords = reinterpret_cast<TexCoord*>(pc::Seg(arraySeg[5]));
    visibleFaces = reinterpret_cast<uint16_t*>(pc::Seg(arraySeg[6]));
    faceKeys = reinterpret_cast<int16_t*>(pc::Seg(arraySeg[7]));
    meshVertexCount = vertexCount;
    faceCount = faces;
    return true;
}

void MeshFree() {
    if (!arraysHeld) return;
    for (int i = 0; i < kArrayCount; ++i) DosFree(arraySeg[i]);
    arraysHeld = false;
    ClearArrayPointers();
}

void ResetSceneState() {
    meshVertexCount = faceCount = triangleCount = visibleCount = 0;
    std::memset(arraySeg, 0, sizeof arraySeg);
    arraysHeld = false;
    ClearArrayPointers();
    rootNode = SceneNode{};
    sceneNodes[0] = sceneNodes[1] = SceneNode{};
    viewOffsetX = viewOffsetY = viewOffsetZ = 0;
    lightVector = LightVector{};
    drawTarget = drawTexture = spriteTexture = 0;
}

void ResetRendererState() {
    ResetSceneState();
    ResetTransformState();
}
