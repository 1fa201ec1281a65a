#pragma once
// The visible-face list of a frame and its depth sort: which triangles and sprites are drawn,
// and in which order (farthest first), with no depth buffer and no polygon clipping.
#include <cstdint>

// Lists the triangles that face the camera, touch the screen with their bounding box and lie
// wholly in front of depthLimit, then the sprites in front of it; each with its depth key
// (three times the mean depth).
void BuildFaceList();
// Sorts entries 1..n of faceKeys ascending, visibleFaces alongside.
void SortFaces(int16_t n);
void QuickSortFaces(int16_t lo, int16_t hi);
// Hoare's partition with the range's first key as pivot; returns the split index.
int16_t PartitionFaces(int16_t lo, int16_t hi);
