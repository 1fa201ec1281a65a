#pragma once
// The triangle and sprite fills in their fast form, written once for every vector width
// (fast_fillers-inl.h). Each gives exactly the pixels of its step-by-step reference (fillers.h;
// the renderer's tests hold every compiled form to the same bytes over dense sweeps), and the
// public fills of fillers.h call them.
#include <cstdint>

#include "render3d/fillers.h"

namespace fast {

void FillTriangleLit(LitCorner c0, LitCorner c1, LitCorner c2, const uint8_t* texture,
                     uint8_t* target);
void FillTriangleNibble(MappedCorner c0, MappedCorner c1, MappedCorner c2, const uint8_t* texture,
                        uint8_t* target);
void DrawSpriteBlend(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                     const uint8_t* sprite);
void DrawSpriteNibble(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                      const uint8_t* sprite);

}  // namespace fast
