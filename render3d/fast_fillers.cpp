#include "render3d/fast_fillers.h"

// Highway compiles fast_fillers-inl.h once for each instruction set it targets on this processor
// family and calls the form of the widest one the processor has (the same choice as for the
// parts' loops).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render3d/fast_fillers-inl.h"
#include <hwy/foreach_target.h>
// clang-format off: the file of the last target must come after Highway's choice of it.
#include <hwy/highway.h>

#include "render3d/fast_fillers-inl.h"
// clang-format on

#if HWY_ONCE

namespace fast {

HWY_EXPORT(FillTriangleLit);
HWY_EXPORT(FillTriangleNibble);
HWY_EXPORT(DrawSpriteBlend);
HWY_EXPORT(DrawSpriteNibble);

void FillTriangleLit(LitCorner c0, LitCorner c1, LitCorner c2, const uint8_t* texture,
                     uint8_t* target) {
    HWY_DYNAMIC_DISPATCH(FillTriangleLit)(c0, c1, c2, texture, target);
}

void FillTriangleNibble(MappedCorner c0, MappedCorner c1, MappedCorner c2, const uint8_t* texture,
                        uint8_t* target) {
    HWY_DYNAMIC_DISPATCH(FillTriangleNibble)(c0, c1, c2, texture, target);
}

void DrawSpriteBlend(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                     const uint8_t* sprite) {
    HWY_DYNAMIC_DISPATCH(DrawSpriteBlend)(x1, y1, x2, y2, target, sprite);
}

void DrawSpriteNibble(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                      const uint8_t* sprite) {
    HWY_DYNAMIC_DISPATCH(DrawSpriteNibble)(x1, y1, x2, y2, target, sprite);
}

}  // namespace fast

#endif  // HWY_ONCE
