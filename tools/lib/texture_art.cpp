#include "tools/lib/texture_art.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "tools/lib/lzw_encoder.h"
#include "tools/lib/source_text.h"

namespace tools {

namespace {

// Only + - * / and square roots: the same source gives the same bytes with every compiler.
double Smoothstep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// A smooth bump of 1 at 0 falling to 0 at |x| = 1.
double Bump(double x) {
    const double t = 1 - x * x;
    return t > 0 ? t * t : 0;
}

// Distance of a to 0 in a repeat of `period`, in -period/2 .. period/2.
double Wrap(double a, double period) {
    a = std::fmod(a, period);
    if (a < -period / 2) a += period;
    if (a >= period / 2) a -= period;
    return a;
}

int Mod(int a, int m) {
    return ((a % m) + m) % m;
}

struct Params {
    double blockWidth, courseHeight, courseShift;
    double groove, bevel, face, pillow;
    double knotRadius, knotHeight;
    double ringRadius, ringHalfWidth, ringDepth;
    int grainCell;
    double grainAmplitude;
    uint32_t grainSeed;
    double scaleSpacing, rowSpacing, scaleRadius;
    double topBrightness, rimBrightness;
    double rimStart, rimDarkness;
    double shadowWidth, shadowDarkness;
    double glossX, glossY, glossRadius, glossGain;
};

Params ParseParams(const std::string& source) {
    std::map<std::string, const SourceLine*> byKey;
    const std::vector<SourceLine> lines = ParseSource(source);
    const std::map<std::string, size_t> arity = {
        {"blocks", 3}, {"groove", 1}, {"bevel", 1}, {"face", 1},   {"pillow", 1},
        {"knot", 2},   {"ring", 3},   {"grain", 3}, {"scales", 3}, {"shading", 2},
        {"rim", 2},    {"shadow", 2}, {"gloss", 4}};
    for (const SourceLine& line : lines) {
        const auto it = arity.find(line.words[0]);
        if (it == arity.end()) line.Fail("unknown setting " + line.words[0]);
        if (line.words.size() != it->second + 1) line.Fail("wrong number of values");
        if (byKey.count(line.words[0])) line.Fail("setting given twice");
        byKey[line.words[0]] = &line;
    }
    for (const auto& [key, n] : arity) {
        if (!byKey.count(key)) throw std::runtime_error("texture source: missing " + key);
    }
    auto num = [&](const char* key, size_t i) { return byKey[key]->Number(i); };
    Params p;
    p.blockWidth = num("blocks", 1);
    p.courseHeight = num("blocks", 2);
    p.courseShift = num("blocks", 3);
    p.groove = num("groove", 1);
    p.bevel = num("bevel", 1);
    p.face = num("face", 1);
    p.pillow = num("pillow", 1);
    p.knotRadius = num("knot", 1);
    p.knotHeight = num("knot", 2);
    p.ringRadius = num("ring", 1);
    p.ringHalfWidth = num("ring", 2);
    p.ringDepth = num("ring", 3);
    p.grainCell = byKey["grain"]->Integer(1);
    p.grainAmplitude = num("grain", 2);
    p.grainSeed = uint32_t(byKey["grain"]->Integer(3));
    p.scaleSpacing = num("scales", 1);
    p.rowSpacing = num("scales", 2);
    p.scaleRadius = num("scales", 3);
    p.topBrightness = num("shading", 1);
    p.rimBrightness = num("shading", 2);
    p.rimStart = num("rim", 1);
    p.rimDarkness = num("rim", 2);
    p.shadowWidth = num("shadow", 1);
    p.shadowDarkness = num("shadow", 2);
    p.glossX = num("gloss", 1);
    p.glossY = num("gloss", 2);
    p.glossRadius = num("gloss", 3);
    p.glossGain = num("gloss", 4);

    // The repeats must fit their squares, or the tile would show seams.
    auto divides = [](double part, double whole) {
        return part > 0 && std::fmod(whole, part) == 0;
    };
    if (!divides(p.blockWidth, kReliefSize) || !divides(2 * p.courseHeight, kReliefSize) ||
        !divides(p.grainCell, kReliefSize)) {
        throw std::runtime_error("texture source: the blocks and the grain must divide 64");
    }
    if (!divides(p.scaleSpacing, kObjectWidth) || !divides(2 * p.rowSpacing, kObjectHeight)) {
        throw std::runtime_error("texture source: the scales must divide 60 x 40");
    }
    return p;
}

// --- the relief --------------------------------------------------------------------------------

double GrainLattice(const Params& p, int ix, int iy) {
    const int cells = kReliefSize / p.grainCell;
    uint32_t h = p.grainSeed * 0x9E3779B1u ^ uint32_t(Mod(ix, cells)) * 0x85EBCA77u ^
                 uint32_t(Mod(iy, cells)) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return double(h & 0xFFFF) / 65535.0;
}

// Value noise in -0.5 .. 0.5, repeating every 64 texels.
double Grain(const Params& p, double x, double y) {
    const double gx = x / p.grainCell, gy = y / p.grainCell;
    const int ix = int(std::floor(gx)), iy = int(std::floor(gy));
    const double fx = Smoothstep(0, 1, gx - ix), fy = Smoothstep(0, 1, gy - iy);
    const double top = GrainLattice(p, ix, iy) * (1 - fx) + GrainLattice(p, ix + 1, iy) * fx;
    const double bottom =
        GrainLattice(p, ix, iy + 1) * (1 - fx) + GrainLattice(p, ix + 1, iy + 1) * fx;
    return top * (1 - fy) + bottom * fy - 0.5;
}

double ReliefHeight(const Params& p, double x, double y) {
    const int course = int(std::floor(y / p.courseHeight));
    const double shift = (course % 2) ? p.courseShift : 0;
    const double ly = y - course * p.courseHeight;
    const double lx = std::fmod(x - shift + kReliefSize, p.blockWidth);
    // Distance from the nearest edge of the block, less the groove.
    const double edge =
        std::min(std::min(lx, p.blockWidth - lx), std::min(ly, p.courseHeight - ly));
    const double e = edge - p.groove;
    if (e <= 0) return 0;
    const double slope = Smoothstep(0, p.bevel, e);
    const double u = (lx - p.blockWidth / 2) / (p.blockWidth / 2);
    const double v = (ly - p.courseHeight / 2) / (p.courseHeight / 2);
    const double r = std::sqrt((lx - p.blockWidth / 2) * (lx - p.blockWidth / 2) +
                               (ly - p.courseHeight / 2) * (ly - p.courseHeight / 2));
    double h = p.face * slope + p.pillow * (1 - u * u) * (1 - v * v) * slope;
    h += p.knotHeight * Bump(r / p.knotRadius);
    h -= p.ringDepth * Bump((r - p.ringRadius) / p.ringHalfWidth);
    h += p.grainAmplitude * Grain(p, x, y) * slope;
    return std::clamp(h, 0.0, 1.0);
}

// --- the scales --------------------------------------------------------------------------------

double ScaleBrightness(const Params& p, double x, double y) {
    const int across = int(kObjectWidth / p.scaleSpacing);
    const int rows = int(kObjectHeight / p.rowSpacing);
    const double radius = p.scaleRadius;
    // The scale on top is the covering one whose centre lies highest: the point is furthest
    // below it (the upper rows overlap the lower ones, so each scale shows its lower part).
    double bestDy = -1e9, bestDx = 0;
    struct Centre {
        double dx, dy;
    };
    std::vector<Centre> near;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < across; ++i) {
            const double cx = i * p.scaleSpacing + ((j % 2) ? p.scaleSpacing / 2 : 0);
            const double cy = j * p.rowSpacing;
            const double dx = Wrap(x - cx, kObjectWidth), dy = Wrap(y - cy, kObjectHeight);
            near.push_back({dx, dy});
            if (dx * dx + dy * dy <= radius * radius && dy > bestDy) {
                bestDy = dy;
                bestDx = dx;
            }
        }
    }
    if (bestDy < -radius) throw std::runtime_error("texture source: the scales leave gaps");
    const double r = std::sqrt(bestDx * bestDx + bestDy * bestDy) / radius;
    const double t = bestDy / radius;  // -1 at the top of the scale, 1 at its lower rim
    double b = p.topBrightness + (p.rimBrightness - p.topBrightness) * Smoothstep(-0.9, 0.8, t);
    b *= 1 - p.rimDarkness * Smoothstep(p.rimStart, 1.0, r);
    const double gx = bestDx / radius - p.glossX, gy = t - p.glossY;
    b += p.glossGain * Bump(std::sqrt(gx * gx + gy * gy) / p.glossRadius);
    // The rim of a higher scale casts a shadow on this one just below it.
    double nearestRim = 1e9;
    for (const Centre& c : near) {
        if (c.dy <= bestDy) continue;
        const double outside = std::sqrt(c.dx * c.dx + c.dy * c.dy) - radius;
        if (outside >= 0) nearestRim = std::min(nearestRim, outside);
    }
    if (nearestRim < p.shadowWidth) b *= 1 - p.shadowDarkness * (1 - nearestRim / p.shadowWidth);
    return std::clamp(b, 0.0, 1.0);
}

// 0 or 4k + 3 for k = round(level x kMax), 1 <= k <= kMax.
uint8_t Texel(double level, int kMax) {
    const int k = int(std::lround(level * kMax));
    return k <= 0 ? 0 : uint8_t(4 * k + 3);
}

}  // namespace

std::vector<uint8_t> RenderTexture(const std::string& source) {
    const Params p = ParseParams(source);
    std::vector<uint8_t> tile(size_t(kTileWidth) * kTileHeight, 0);
    for (int y = 0; y < kReliefSize; ++y) {
        for (int x = 0; x < kReliefSize; ++x) {
            tile[size_t(y) * kTileWidth + x] = Texel(ReliefHeight(p, x + 0.5, y + 0.5), 48);
        }
    }
    for (int y = 0; y < kObjectHeight; ++y) {
        for (int x = 0; x < kObjectWidth; ++x) {
            tile[size_t(y) * kTileWidth + kObjectLeft + x] =
                Texel(ScaleBrightness(p, x + 0.5, y + 0.5), (kObjectMaxValue - 3) / 4);
        }
    }
    return tile;
}

std::vector<uint8_t> PackTexture(const std::vector<uint8_t>& tile) {
    if (tile.size() != size_t(kTileWidth) * kTileHeight) {
        throw std::invalid_argument("a texture tile is 128 x 64 bytes");
    }
    std::vector<uint8_t> rows(size_t(320) * kTileHeight, 0);
    for (int y = 0; y < kTileHeight; ++y) {
        std::copy_n(tile.begin() + y * kTileWidth, kTileWidth, rows.begin() + y * 320);
    }
    return EncodeHeaderlessStream(rows);
}

}  // namespace tools
