#include "render3d/fillers.h"

#include <cmath>
#include <utility>

#include "base/palette.h"
#include "base/screen.h"
#include "platform/pc.h"
#include "render3d/fast_fillers.h"
#include "render3d/scene.h"

namespace {

constexpr int kLastColumn = 319;
constexpr int kLastRow = 199;
constexpr int kFraction = 8;  // fraction bits of the edge and span values

// The pixel rules of the family.
struct LitRule {
    static constexpr bool kHasIntensity = true;
    static uint8_t Pixel(uint8_t /*old*/, uint8_t texel, uint8_t light) {
        return uint8_t(uint8_t(texel + light) >> 1);
    }
};
struct NibbleRule {
    static constexpr bool kHasIntensity = false;
    static uint8_t Pixel(uint8_t old, uint8_t texel, uint8_t /*light*/) {
        return uint8_t((old & 0xF0) + texel);
    }
};
struct BlendSpriteRule {
    static uint8_t Pixel(uint8_t old, uint8_t texel) { return uint8_t(uint8_t(old + texel) >> 1); }
};
struct NibbleSpriteRule {
    static uint8_t Pixel(uint8_t old, uint8_t texel) { return uint8_t((old & 0xF0) + texel); }
};

// A corner widened to 32 bits with 8 fraction bits: x, s (column), t (row), j (intensity).
struct Corner {
    int32_t y;
    int32_t x, s, t, j;
};
struct EdgeValues {
    int32_t x, s, t, j;
    void Advance(const EdgeValues& step) {
        x += step.x;
        s += step.s;
        t += step.t;
        j += step.j;
    }
};

// (b - a) / rows per row, truncating; 0 for an edge within one row.
EdgeValues EdgeStep(const Corner& a, const Corner& b) {
    const int32_t rows = b.y - a.y;
    if (rows == 0) return EdgeValues{0, 0, 0, 0};
    return EdgeValues{(b.x - a.x) / rows, (b.s - a.s) / rows, (b.t - a.t) / rows,
                      (b.j - a.j) / rows};
}

// The scan conversion shared by both triangle fillers, step by step. Rows y0 + 1 .. y2 are
// painted, each from the edge values after y - y0 steps.
template <typename Rule>
void ScanTriangleReference(Corner c0, Corner c1, Corner c2, const uint8_t* texture,
                           uint8_t* target) {
    if (c0.y > c1.y) std::swap(c0, c1);
    if (c0.y > c2.y) std::swap(c0, c2);
    if (c1.y > c2.y) std::swap(c1, c2);
    if (c0.y == c1.y && c1.x > c0.x) std::swap(c0, c1);  // a flat top starts at its right corner

    const EdgeValues longStep = EdgeStep(c0, c2);
    const EdgeValues lowerStep = EdgeStep(c1, c2);
    EdgeValues stepB = EdgeStep(c0, c1);
    EdgeValues a{c0.x, c0.s, c0.t, c0.j};
    const Corner& startB = c0.y == c1.y ? c1 : c0;
    EdgeValues b{startB.x, startB.s, startB.t, startB.j};

    int32_t y = c0.y;
    do {
        ++y;
        if (y == c1.y + 1) stepB = lowerStep;
        a.Advance(longStep);
        b.Advance(stepB);
        const bool aIsRight = a.x > b.x;
        const EdgeValues& l = aIsRight ? b : a;
        const EdgeValues& r = aIsRight ? a : b;
        int16_t xl = int16_t(l.x >> kFraction);
        int16_t xr = int16_t(r.x >> kFraction);
        if (xl > kLastColumn || xr < 0 || y < 0) continue;
        if (y > kLastRow) break;

        // The divisor comes from the unrounded edges and may be one less than the pixels
        // painted; the last pixel then carries the gradient one step further.
        const int32_t n = ((r.x - l.x) >> kFraction) + 1;
        const uint16_t ds = uint16_t((r.s - l.s) / n);
        const uint16_t dt = uint16_t((r.t - l.t) / n);
        const uint16_t dj = Rule::kHasIntensity ? uint16_t((r.j - l.j) / n) : 0;
        uint16_t s = uint16_t(l.s), t = uint16_t(l.t), j = uint16_t(l.j);
        if (xl < 0) {
            const uint32_t skipped = uint32_t(-int32_t(xl));
            s = uint16_t(s + skipped * ds);
            t = uint16_t(t + skipped * dt);
            j = uint16_t(j + skipped * dj);
            xl = 0;
        }
        if (xr > kLastColumn) xr = kLastColumn;
        uint8_t* row = target + y * kScreenWidth;
        for (int x = xl; x <= xr; ++x) {
            const uint8_t texel = texture[(t & 0xFF00) | (s >> 8)];
            row[x] = Rule::Pixel(row[x], texel, uint8_t(j >> 8));
            s = uint16_t(s + ds);
            t = uint16_t(t + dt);
            j = uint16_t(j + dj);
        }
    } while (y + 1 <= c2.y);
}

Corner Widen(int16_t x, int16_t y, int16_t s, int16_t t, int16_t j) {
    return Corner{y, int32_t(x) * 256, int32_t(s) * 256, int32_t(t) * 256, int32_t(j) * 256};
}

// The texel steps of a sprite: 64 texels over x2 - x1 pixels, an unsigned 16-bit division.
uint16_t SpriteStep(int16_t from, int16_t to) {
    return uint16_t(16384u / uint16_t(uint16_t(to) - uint16_t(from)));
}

// Every pixel of the rectangle, with the clipping decided per row and per pixel.
template <typename Rule>
void FillSpriteReference(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                         const uint8_t* sprite) {
    if (x1 >= x2 || y1 >= y2) return;
    const uint16_t du = SpriteStep(x1, x2);
    const uint16_t dv = SpriteStep(y1, y2);
    uint16_t v = 0;
    for (int32_t y = y1; y <= y2; ++y, v = uint16_t(v + dv)) {
        if (y < 0) continue;
        if (y > kLastRow) return;
        uint16_t u = 0;
        for (int32_t x = x1; x <= x2; ++x, u = uint16_t(u + du)) {
            if (x < 0 || x > kLastColumn) continue;
            const uint8_t texel = sprite[(v >> 8) * 256 + (u >> 8)];
            uint8_t& pixel = target[y * kScreenWidth + x];
            if (texel != 0) pixel = Rule::Pixel(pixel, texel);
        }
    }
}

// The light direction at length 256; all 0 for a light of length 0, which leaves every corner
// at intensity 0.
void LightAt256(int16_t out[3]) {
    const int32_t lx = int16_t(uint16_t(lightVector.x));
    const int32_t ly = int16_t(uint16_t(lightVector.y));
    const int32_t lz = int16_t(uint16_t(lightVector.z));
    const uint32_t squares = uint32_t(lx * lx) + uint32_t(ly * ly) + uint32_t(lz * lz);
    if (squares == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    const double len = std::sqrt(double(squares));
    out[0] = int16_t(RoundHalfAway(lx / len * 256));
    out[1] = int16_t(RoundHalfAway(ly / len * 256));
    out[2] = int16_t(RoundHalfAway(lz / len * 256));
}

}  // namespace

void FillTriangleLit(LitCorner c0, LitCorner c1, LitCorner c2, const uint8_t* texture,
                     uint8_t* target) {
    fast::FillTriangleLit(c0, c1, c2, texture, target);
}

void FillTriangleNibble(MappedCorner c0, MappedCorner c1, MappedCorner c2, const uint8_t* texture,
                        uint8_t* target) {
    fast::FillTriangleNibble(c0, c1, c2, texture, target);
}

void FillTriangleLitReference(LitCorner c0, LitCorner c1, LitCorner c2, const uint8_t* texture,
                              uint8_t* target) {
    ScanTriangleReference<LitRule>(Widen(c0.x, c0.y, c0.s, c0.t, c0.intensity),
                                   Widen(c1.x, c1.y, c1.s, c1.t, c1.intensity),
                                   Widen(c2.x, c2.y, c2.s, c2.t, c2.intensity), texture, target);
}

void FillTriangleNibbleReference(MappedCorner c0, MappedCorner c1, MappedCorner c2,
                                 const uint8_t* texture, uint8_t* target) {
    ScanTriangleReference<NibbleRule>(Widen(c0.x, c0.y, c0.u, c0.v, 0),
                                      Widen(c1.x, c1.y, c1.u, c1.v, 0),
                                      Widen(c2.x, c2.y, c2.u, c2.v, 0), texture, target);
}

void DrawSpriteBlend(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                     const uint8_t* sprite) {
    fast::DrawSpriteBlend(x1, y1, x2, y2, target, sprite);
}

void DrawSpriteNibble(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                      const uint8_t* sprite) {
    fast::DrawSpriteNibble(x1, y1, x2, y2, target, sprite);
}

void DrawSpriteBlendReference(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                              const uint8_t* sprite) {
    FillSpriteReference<BlendSpriteRule>(x1, y1, x2, y2, target, sprite);
}

void DrawSpriteNibbleReference(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* target,
                               const uint8_t* sprite) {
    FillSpriteReference<NibbleSpriteRule>(x1, y1, x2, y2, target, sprite);
}

int16_t CornerIntensity(const int16_t light[3], int16_t u, int16_t v, int16_t w) {
    const int32_t dot = int32_t(u) * light[0] + int32_t(v) * light[1] + int32_t(w) * light[2];
    const int32_t level = dot / 1024;
    return int16_t(level < 0 ? 0 : (level > 63 ? 63 : level));
}

void DrawObjectMapped(uint16_t targetSeg, uint16_t textureSeg) {
    uint8_t* target = pc::Seg(targetSeg);
    const uint8_t* texture = pc::Seg(textureSeg);
    const uint8_t* sprite = pc::Seg(spriteTexture);
    for (uint32_t k = 1; k <= visibleCount; ++k) {
        const uint16_t f = visibleFaces[k];
        const MeshFace& face = meshFaces[f];
        if (f < triangleCount) {
            auto corner = [](uint16_t i) {
                return MappedCorner{screenVertices[i].sx, screenVertices[i].sy, mapCoords[i].u,
                                    mapCoords[i].v};
            };
            FillTriangleNibble(corner(face.i0), corner(face.i1), corner(face.i2), texture, target);
        } else {
            DrawSpriteNibble(screenVertices[face.i1].sx, screenVertices[face.i1].sy,
                             screenVertices[face.i0].sx, screenVertices[face.i0].sy, target,
                             sprite);
        }
    }
}

void DrawObjectShaded() {
    int16_t light[3];
    LightAt256(light);
    uint8_t* target = pc::Seg(drawTarget);
    const uint8_t* texture = pc::Seg(drawTexture);
    const uint8_t* sprite = pc::Seg(spriteTexture);
    for (uint32_t k = 1; k <= visibleCount; ++k) {
        const uint16_t f = visibleFaces[k];
        const MeshFace& face = meshFaces[f];
        if (f < triangleCount) {
            auto corner = [&light](uint16_t i) {
                const MapCoord& m = mapCoords[i];
                return LitCorner{screenVertices[i].sx, screenVertices[i].sy, texCoords[i].s,
                                 texCoords[i].t, CornerIntensity(light, m.u, m.v, m.w)};
            };
            FillTriangleLit(corner(face.i0), corner(face.i1), corner(face.i2), texture, target);
        } else {
            DrawSpriteBlend(screenVertices[face.i1].sx, screenVertices[face.i1].sy,
                            screenVertices[face.i0].sx, screenVertices[face.i0].sy, target, sprite);
        }
    }
}
