#include "tools/lib/texture_art.h"

#include <algorithm>
#include <cmath>
#include <limits>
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
    int stoneColumns, stoneRows;
    double jitter;
    uint32_t stoneSeed;
    double groove, bevel, faceLow, faceHigh, tilt, pillow;
    double knotShare, knotRadius, knotHeight, ringRadius, ringHalfWidth, ringDepth;
    double crackShare, crackWidth, crackDepth;
    int grainCell;
    double grainAmplitude;
    uint32_t grainSeed;
    double scaleSpacing, rowSpacing, scaleRadius;
    double topBrightness, rimBrightness;
    double rimStart, rimDarkness;
    double shadowWidth, shadowDarkness;
    double glossX, glossY, glossRadius, glossGain;
    int lowest, highest;
};

Params ParseParams(const std::string& source) {
    std::map<std::string, const SourceLine*> byKey;
    const std::vector<SourceLine> lines = ParseSource(source);
    const std::map<std::string, size_t> arity = {
        {"stones", 4},  {"groove", 1}, {"bevel", 1},  {"face", 2},  {"tilt", 1},
        {"pillow", 1},  {"knot", 6},   {"crack", 3},  {"grain", 3}, {"scales", 3},
        {"shading", 2}, {"rim", 2},    {"shadow", 2}, {"gloss", 4}, {"range", 2}};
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
    // Every value within its bound (texture_art.h) before it is used.
    auto num = [&](const char* key, size_t i, double lo, double hi) {
        return byKey[key]->Number(i, lo, hi, key);
    };
    auto integer = [&](const char* key, size_t i, int lo, int hi) {
        return byKey[key]->Integer(i, lo, hi, key);
    };
    constexpr int kSeeds = std::numeric_limits<int>::max();
    constexpr double kRelief = kReliefSize;
    Params p;
    p.stoneColumns = integer("stones", 1, 2, 16);
    p.stoneRows = integer("stones", 2, 2, 16);
    p.jitter = num("stones", 3, 0, 1);
    p.stoneSeed = uint32_t(integer("stones", 4, 0, kSeeds));
    p.groove = num("groove", 1, 0, kRelief);
    p.bevel = num("bevel", 1, 0, kRelief);
    p.faceLow = num("face", 1, 0, 1);
    p.faceHigh = num("face", 2, 0, 1);
    p.tilt = num("tilt", 1, 0, 1);
    p.pillow = num("pillow", 1, 0, 1);
    p.knotShare = num("knot", 1, 0, 1);
    p.knotRadius = num("knot", 2, 0, kRelief);
    p.knotHeight = num("knot", 3, 0, 1);
    p.ringRadius = num("knot", 4, 0, kRelief);
    p.ringHalfWidth = num("knot", 5, 0, kRelief);
    p.ringDepth = num("knot", 6, 0, 1);
    p.crackShare = num("crack", 1, 0, 1);
    p.crackWidth = num("crack", 2, 0, kRelief);
    p.crackDepth = num("crack", 3, 0, 1);
    p.grainCell = integer("grain", 1, 1, kReliefSize);
    p.grainAmplitude = num("grain", 2, 0, 1);
    p.grainSeed = uint32_t(integer("grain", 3, 0, kSeeds));
    p.scaleSpacing = num("scales", 1, 1, kObjectWidth);
    p.rowSpacing = num("scales", 2, 1, kObjectHeight);
    p.scaleRadius = num("scales", 3, 1, kObjectWidth);
    p.topBrightness = num("shading", 1, 0, 1);
    p.rimBrightness = num("shading", 2, 0, 1);
    p.rimStart = num("rim", 1, 0, 1);
    p.rimDarkness = num("rim", 2, 0, 1);
    p.shadowWidth = num("shadow", 1, 0, kObjectWidth);
    p.shadowDarkness = num("shadow", 2, 0, 1);
    p.glossX = num("gloss", 1, -1, 1);
    p.glossY = num("gloss", 2, -1, 1);
    p.glossRadius = num("gloss", 3, 0.01, 2);
    p.glossGain = num("gloss", 4, 0, 1);
    p.lowest = integer("range", 1, 7, kObjectMaxValue);
    p.highest = integer("range", 2, 7, kObjectMaxValue);

    // The repeats must fit their squares, or the tile would show seams.
    auto divides = [](double part, double whole) {
        return part > 0 && std::fmod(whole, part) == 0;
    };
    if (p.stoneColumns < 2 || p.stoneRows < 2 || p.stoneRows % 2 != 0 ||
        !divides(p.grainCell, kReliefSize) || !divides(2 * p.grainCell, kReliefSize)) {
        throw std::runtime_error(
            "texture source: at least 2 x 2 stones, an even number of rows, and a grain cell "
            "whose double divides 64");
    }
    if (!divides(p.scaleSpacing, kObjectWidth) || !divides(2 * p.rowSpacing, kObjectHeight)) {
        throw std::runtime_error("texture source: the scales must divide 60 x 40");
    }
    if (p.lowest % 4 != 3 || p.highest % 4 != 3 || p.lowest < 7 || p.highest <= p.lowest ||
        p.highest > kObjectMaxValue) {
        byKey["range"]->Fail("the range runs between values 4k + 3 from 7 to 191");
    }
    return p;
}

// --- the relief --------------------------------------------------------------------------------

// A well-mixed 32-bit hash of a seed and two small numbers.
uint32_t Hash(uint32_t seed, uint32_t a, uint32_t b) {
    uint32_t h = seed * 0x9E3779B1u ^ a * 0x85EBCA77u ^ b * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// 0 .. 1 from a hash, for the k-th property of something.
double Unit(uint32_t seed, int index, int k) {
    return double(Hash(seed, uint32_t(index), uint32_t(k)) & 0xFFFF) / 65535.0;
}

// Value noise in -0.5 .. 0.5 with lattice cells of `cell` texels, repeating every 64.
double ValueNoise(uint32_t seed, int cell, double x, double y) {
    const int cells = kReliefSize / cell;
    const double gx = x / cell, gy = y / cell;
    const int ix = int(std::floor(gx)), iy = int(std::floor(gy));
    const double fx = Smoothstep(0, 1, gx - ix), fy = Smoothstep(0, 1, gy - iy);
    auto at = [&](int i, int j) {
        return double(Hash(seed, uint32_t(Mod(i, cells)), uint32_t(Mod(j, cells))) & 0xFFFF) /
               65535.0;
    };
    const double top = at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx;
    const double bottom = at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx;
    return top * (1 - fy) + bottom * fy - 0.5;
}

// Two octaves: the coarse undulation of a hewn face and its fine grain.
double Grain(const Params& p, double x, double y) {
    return ValueNoise(p.grainSeed, 2 * p.grainCell, x, y) +
           0.5 * ValueNoise(p.grainSeed + 1, p.grainCell, x, y);
}

struct Stone {
    double x, y;          // centre
    double face;          // height of its face
    double tiltX, tiltY;  // slope of its face per texel
    bool knot;
    double knotX, knotY;  // the knot's offset from the centre
    bool crack;
    double crack0X, crack0Y, crackMX, crackMY, crack1X, crack1Y;  // a bent crack, from the centre
};

// Stones in courses of uneven blocks: a lattice of centres, every second course shifted by
// half a block, each centre moved at random within `jitter` of its cell.
std::vector<Stone> Stones(const Params& p) {
    std::vector<Stone> stones;
    const double w = double(kReliefSize) / p.stoneColumns, h = double(kReliefSize) / p.stoneRows;
    for (int r = 0; r < p.stoneRows; ++r) {
        for (int c = 0; c < p.stoneColumns; ++c) {
            const int i = r * p.stoneColumns + c;
            const uint32_t s = p.stoneSeed;
            auto u = [&](int k) { return Unit(s, i, k); };
            Stone st{};
            st.x = (c + 0.5 + (r % 2) * 0.5 + p.jitter * (u(0) - 0.5)) * w;
            st.y = (r + 0.5 + p.jitter * (u(1) - 0.5)) * h;
            st.face = p.faceLow + (p.faceHigh - p.faceLow) * u(2);
            st.tiltX = p.tilt * (2 * u(3) - 1);
            st.tiltY = p.tilt * (2 * u(4) - 1);
            st.knot = u(5) < p.knotShare;
            st.knotX = 0.25 * w * (u(6) - 0.5);
            st.knotY = 0.25 * h * (u(7) - 0.5);
            st.crack = !st.knot && u(8) < p.crackShare;
            // From one side of the stone through a point near its middle to the other side.
            const double ax = (u(9) - 0.5) * 2, ay = (u(10) - 0.5) * 2;
            st.crack0X = -0.45 * w * (ax > 0 ? 1 : -1);
            st.crack0Y = 0.45 * h * ay;
            st.crackMX = 0.2 * w * (u(11) - 0.5);
            st.crackMY = 0.2 * h * (u(12) - 0.5);
            st.crack1X = 0.45 * w * (ax > 0 ? 1 : -1);
            st.crack1Y = 0.45 * h * (u(13) - 0.5) * 2;
            stones.push_back(st);
        }
    }
    return stones;
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    const double ex = ax + t * dx - px, ey = ay + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

double ReliefHeight(const Params& p, const std::vector<Stone>& stones, double x, double y) {
    // The stone whose centre is nearest, in the 64-texel repeat.
    size_t best = 0;
    double bestD2 = 1e9, ax = 0, ay = 0;
    for (size_t i = 0; i < stones.size(); ++i) {
        const double dx = Wrap(x - stones[i].x, kReliefSize),
                     dy = Wrap(y - stones[i].y, kReliefSize);
        if (dx * dx + dy * dy < bestD2) {
            bestD2 = dx * dx + dy * dy;
            best = i;
            ax = dx;
            ay = dy;
        }
    }
    // Distance to the stone's edge: the nearest bisector with another centre.
    double edge = 1e9;
    for (size_t j = 0; j < stones.size(); ++j) {
        if (j == best) continue;
        const double bx = Wrap(x - stones[j].x, kReliefSize),
                     by = Wrap(y - stones[j].y, kReliefSize);
        const double cx = ax - bx, cy = ay - by;  // from this centre to the other one
        const double length = std::sqrt(cx * cx + cy * cy);
        edge = std::min(edge, (bx * bx + by * by - ax * ax - ay * ay) / (2 * length));
    }
    const Stone& s = stones[best];
    const double grain = p.grainAmplitude * Grain(p, x, y);
    const double e = edge - p.groove;
    if (e <= 0) return std::clamp(0.5 * grain, 0.0, 1.0);
    const double slope = Smoothstep(0, p.bevel, e);
    const double r = std::sqrt(ax * ax + ay * ay);
    const double size = double(kReliefSize) / std::max(p.stoneColumns, p.stoneRows);
    double h = s.face + s.tiltX * ax + s.tiltY * ay;
    h += p.pillow * std::max(0.0, 1 - (r / size) * (r / size));
    if (s.knot) {
        // A knot near the stone's edge sinks into the slope instead of steepening it.
        const double kx = ax - s.knotX, ky = ay - s.knotY;
        const double k = std::sqrt(kx * kx + ky * ky);
        h += (p.knotHeight * Bump(k / p.knotRadius) -
              p.ringDepth * Bump((k - p.ringRadius) / p.ringHalfWidth)) *
             Smoothstep(0, 2 * p.bevel, e);
    }
    if (s.crack) {
        const double d =
            std::min(SegmentDistance(ax, ay, s.crack0X, s.crack0Y, s.crackMX, s.crackMY),
                     SegmentDistance(ax, ay, s.crackMX, s.crackMY, s.crack1X, s.crack1Y));
        h -= p.crackDepth * Bump(d / p.crackWidth);
    }
    h = h * slope + grain;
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

// 0 or 4k + 3 for k = round(level x 48), 1 <= k <= 48: the relief's heights.
uint8_t Height(double level) {
    const int k = int(std::lround(level * 48));
    if (k > 48) throw std::runtime_error("texture source: the relief rises above height 1");
    return k <= 0 ? 0 : uint8_t(4 * k + 3);
}

// A brightness 0..1 of the scales as a value 4k + 3 of the range lowest..highest.
uint8_t Shade(const Params& p, double level) {
    const int lo = (p.lowest - 3) / 4, hi = (p.highest - 3) / 4;
    return uint8_t(4 * (lo + int(std::lround(level * (hi - lo)))) + 3);
}

}  // namespace

std::vector<uint8_t> RenderTexture(const std::string& source) {
    const Params p = ParseParams(source);
    const std::vector<Stone> stones = Stones(p);
    std::vector<uint8_t> tile(size_t(kTileWidth) * kTileHeight, 0);
    for (int y = 0; y < kReliefSize; ++y) {
        for (int x = 0; x < kReliefSize; ++x) {
            tile[size_t(y) * kTileWidth + x] = Height(ReliefHeight(p, stones, x + 0.5, y + 0.5));
        }
    }
    for (int y = 0; y < kObjectHeight; ++y) {
        for (int x = 0; x < kObjectWidth; ++x) {
            tile[size_t(y) * kTileWidth + kObjectLeft + x] =
                Shade(p, ScaleBrightness(p, x + 0.5, y + 0.5));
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
