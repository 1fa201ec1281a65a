#include "render3d/face_list.h"

#include <algorithm>
#include <utility>

#include "render3d/scene.h"

namespace {

void Append(uint16_t face, int32_t key) {
    ++visibleCount;
    visibleFaces[visibleCount] = face;
    faceKeys[visibleCount] = int16_t(uint16_t(key));  // a 16-bit key, as the list holds it
}

}  // namespace

void BuildFaceList() {
    visibleCount = 0;
    for (uint16_t f = 0; f < triangleCount; ++f) {
        const MeshFace& face = meshFaces[f];
        const ScreenVertex& a = screenVertices[face.i0];
        const ScreenVertex& b = screenVertices[face.i1];
        const ScreenVertex& c = screenVertices[face.i2];
        if (std::min({a.sx, b.sx, c.sx}) > 319 || std::min({a.sy, b.sy, c.sy}) > 199 ||
            std::max({a.sx, b.sx, c.sx}) < 0 || std::max({a.sy, b.sy, c.sy}) < 0) {
            continue;
        }
        // Seen from the front the corners run clockwise on the screen: D < 0. D = 0 is a
        // triangle seen edge-on.
        const int64_t d =
            int64_t(c.sx - a.sx) * (b.sy - a.sy) - int64_t(b.sx - a.sx) * (c.sy - a.sy);
        if (d >= 0) continue;
        if (a.depth >= depthLimit || b.depth >= depthLimit || c.depth >= depthLimit) continue;
        Append(f, int32_t(a.depth) + b.depth + c.depth);
    }
    for (uint32_t f = triangleCount; f < faceCount; ++f) {
        const int16_t d = screenVertices[meshFaces[f].i0].depth;
        if (d < depthLimit) Append(uint16_t(f), 3 * int32_t(d));
    }
}

int16_t PartitionFaces(int16_t lo, int16_t hi) {
    const int16_t pivot = faceKeys[lo];
    int i = lo - 1;
    int j = hi + 1;
    for (;;) {
        do --j;
        while (faceKeys[j] > pivot);
        do ++i;
        while (faceKeys[i] < pivot);
        if (i >= j) return int16_t(j);
        std::swap(faceKeys[i], faceKeys[j]);
        std::swap(visibleFaces[i], visibleFaces[j]);
    }
}

void QuickSortFaces(int16_t lo, int16_t hi) {
    if (lo < hi) {
        const int16_t p = PartitionFaces(lo, hi);
        QuickSortFaces(lo, p);
        QuickSortFaces(int16_t(p + 1), hi);
    }
}

void SortFaces(int16_t n) {
    QuickSortFaces(1, n);
}
