#pragma once
// The 3D renderer's scene store: the mesh arrays in conventional memory, the scene nodes, the
// view and light settings, and the protocol by which a part sets a scene up and releases it.
//
// A part drives the renderer in this order: view offsets; rootNode and sceneNodes; triangleCount;
// MeshAlloc; the vertices, faces and texture coordinates; ComputeVertexNormals; BuildSinTables;
// the light. Then every frame: TransformScene, BuildFaceList, SortFaces, one of the two drawing
// routines. MeshFree when the part ends.
#include <cstdint>

// All elements are signed or unsigned 16-bit words, little-endian, as the tables hold them.
struct MeshVertex {
    int16_t x, y, z;
};
// A triangle names three mesh vertices. A sprite entry names its vertex in i0 and, in i1, the
// slot of screenVertices that holds the vertex's displaced second projection; i2 is not read.
struct MeshFace {
    uint16_t i0, i1, i2;
};
// Depth is negative in front of the camera, the more negative the farther away.
struct ScreenVertex {
    int16_t sx, sy, depth;
};
// Length close to 120.
struct VertexNormal {
    int16_t x, y, z;
};
// The node-transformed vertex normal plus 128 per component.
struct MapCoord {
    int16_t u, v, w;
};
// Texel column and row of a 256 x 256 page; only their values modulo 256 matter.
struct TexCoord {
    int16_t s, t;
};

struct NodeVector {
    int16_t x, y, z;
};

enum NodeKind : uint8_t { MeshNode = 0, SpriteNode = 1 };

struct SceneNode {
    uint8_t kind;         // MeshNode gets mapping coordinates; any other value is a sprite node
    NodeVector position;  // added to the offset the parent hands down
    NodeVector pivot;     // subtracted from the vertices; the children's offset
    uint8_t angleA, angleB, angleC;  // 256ths of a turn
    uint16_t firstVertex;
    uint16_t vertexCount;
    int16_t spriteSize;  // camera-space displacement of a sprite's second projection
    uint16_t childCount;
    uint16_t children[3];  // indices into sceneNodes
};

// Counts.
extern uint16_t meshVertexCount;  // vertices with normals and mapping coordinates
extern uint16_t faceCount;        // entries of meshFaces
extern uint16_t triangleCount;    // meshFaces 0..triangleCount-1 are triangles, the rest sprites
extern uint16_t visibleCount;     // entries of visibleFaces

// The eight arrays, each its own block of conventional memory from MeshAlloc to MeshFree.
extern MeshVertex* meshVertices;      // spriteCount + meshVertexCount
extern ScreenVertex* screenVertices;  // spriteCount + 2 x meshVertexCount
extern VertexNormal* vertexNormals;   // meshVertexCount
extern MapCoord* mapCoords;           // meshVertexCount
extern MeshFace* meshFaces;           // faceCount
extern TexCoord* texCoords;           // spriteCount + meshVertexCount
extern uint16_t* visibleFaces;        // faceCount + 1, 1-based
extern int16_t* faceKeys;             // faceCount + 1, 1-based, parallel to visibleFaces

// The scene: a root whose rotation turns everything, and two object nodes.
extern SceneNode rootNode;
extern SceneNode sceneNodes[2];

// Settings.
extern int16_t viewOffsetX, viewOffsetY;    // added to camera-space x and y before the divide
extern int16_t viewOffsetZ;                 // added to camera-space z to give the depth
inline constexpr int16_t depthLimit = -30;  // listed items lie more than 30 units in front

struct LightVector {
    int32_t x, y, z;  // only the low 16 bits of each count
};
extern LightVector lightVector;
// Segments of the buffers DrawObjectShaded paints into and reads, and of the sprite page (its
// top-left 65 x 65 texels hold the sprite image) that both drawing routines read.
extern uint16_t drawTarget, drawTexture, spriteTexture;

// Obtains the eight arrays for a scene of `vertexCount` mesh vertices, `spriteCount` sprite
// vertices and `faces` faces, and stores the two counts. False when DOS refuses a block; then
// nothing is held and the arrays must not be used.
bool MeshAlloc(uint16_t spriteCount, uint16_t vertexCount, uint16_t faces);
// Releases the eight arrays.
void MeshFree();

void ResetSceneState();
// The scene store and the transform's tables and matrices.
void ResetRendererState();
