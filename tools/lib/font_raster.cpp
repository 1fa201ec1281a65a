#include "tools/lib/font_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>

namespace tools {

namespace {

constexpr int kCell = 16;
// Samples per pixel along each axis: 256 samples give the 16 levels without banding.
constexpr int kSamples = 16;
// Coverage below this level is dropped: the format never uses levels 1 and 2.
constexpr int kFaintestLevel = 3;

struct Point {
    double x, y;
};

// A round-pen stroke piece: every point within radius of the segment a..b.
struct Capsule {
    Point a, b;
    double radius;
};

struct Box {
    double x0, y0, x1, y1;
};

// A filled polygon: its corners in order (either way round).
using Polygon = std::vector<Point>;

struct Glyph {
    bool defined = false;
    std::vector<Capsule> strokes;
    std::vector<Box> boxes;
    std::vector<Polygon> polygons;
    // Cut out of everything above: the counters and notches.
    std::vector<Box> cutBoxes;
    std::vector<Polygon> cutPolygons;
};

double SegmentDistanceSquared(Point p, const Capsule& c) {
    const double dx = c.b.x - c.a.x, dy = c.b.y - c.a.y;
    const double length2 = dx * dx + dy * dy;
    double t = 0;
    if (length2 > 0) t = std::clamp(((p.x - c.a.x) * dx + (p.y - c.a.y) * dy) / length2, 0.0, 1.0);
    const double ex = c.a.x + t * dx - p.x, ey = c.a.y + t * dy - p.y;
    return ex * ex + ey * ey;
}

bool InBox(const Box& b, Point p) {
    return p.x >= b.x0 && p.x <= b.x1 && p.y >= b.y0 && p.y <= b.y1;
}

// Even-odd rule: a ray to the right crosses the outline an odd number of times.
bool InPolygon(const Polygon& poly, Point p) {
    bool inside = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Point a = poly[i], b = poly[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) {
            inside = !inside;
        }
    }
    return inside;
}

bool Inside(const Glyph& g, Point p, double bandTop, double bandBottom) {
    if (p.y < bandTop || p.y > bandBottom) return false;
    for (const Box& b : g.cutBoxes) {
        if (InBox(b, p)) return false;
    }
    for (const Polygon& poly : g.cutPolygons) {
        if (InPolygon(poly, p)) return false;
    }
    for (const Box& b : g.boxes) {
        if (InBox(b, p)) return true;
    }
    for (const Polygon& poly : g.polygons) {
        if (InPolygon(poly, p)) return true;
    }
    for (const Capsule& c : g.strokes) {
        if (SegmentDistanceSquared(p, c) <= c.radius * c.radius) return true;
    }
    return false;
}

// Levels 0..top of the 16 x 16 cell, row by row.
std::vector<uint8_t> Rasterise(const Glyph& g, double bandTop, double bandBottom, int top) {
    std::vector<uint8_t> levels(kCell * kCell);
    for (int row = 0; row < kCell; ++row) {
        for (int column = 0; column < kCell; ++column) {
            int hits = 0;
            for (int j = 0; j < kSamples; ++j) {
                for (int i = 0; i < kSamples; ++i) {
                    const Point p{column + (i + 0.5) / kSamples, row + (j + 0.5) / kSamples};
                    if (Inside(g, p, bandTop, bandBottom)) ++hits;
                }
            }
            int level = (hits * top + kSamples * kSamples / 2) / (kSamples * kSamples);
            if (level < kFaintestLevel) level = 0;
            levels[row * kCell + column] = uint8_t(level);
        }
    }
    return levels;
}

// An elliptical arc as short capsules; angles in degrees, 0 = right, 90 = up, drawn from a0
// to a1 (counter-clockwise when a1 > a0).
void AddArc(Glyph& g, double cx, double cy, double rx, double ry, double a0, double a1,
            double radius) {
    const int pieces = std::max(8, int(std::ceil(std::abs(a1 - a0) / 3.0)));
    auto at = [&](int i) {
        const double a = (a0 + (a1 - a0) * i / pieces) * std::numbers::pi / 180.0;
        return Point{cx + rx * std::cos(a), cy - ry * std::sin(a)};
    };
    for (int i = 0; i < pieces; ++i) g.strokes.push_back({at(i), at(i + 1), radius});
}

// Every sample of every pixel is tested against each part of its glyph: the boxes, the strokes
// (an arc is a stroke every 3 degrees) and the corners of the polygons.
constexpr size_t kMaxGlyphParts = 256;

size_t Parts(const Glyph& g) {
    size_t n = g.strokes.size() + g.boxes.size() + g.cutBoxes.size();
    for (const Polygon& p : g.polygons) n += p.size();
    for (const Polygon& p : g.cutPolygons) n += p.size();
    return n;
}

bool ReadNumbers(std::istringstream& in, std::vector<double>& values) {
    values.clear();
    double v;
    while (in >> v) values.push_back(v);
    return in.eof();
}

}  // namespace

bool BuildFontGlyphs(const std::string& source, std::vector<uint8_t>& glyphs, std::string& error) {
    Glyph font[kFontGlyphCount];
    Glyph* current = nullptr;
    double defaultPen = 3.0, pen = 3.0;
    double bandTop = 0, bandBottom = kCell;
    int top = 15;
    std::istringstream lines(source);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) continue;
        if (word == "glyph") {
            std::string name;
            if (!(in >> name) || name.size() != 1 || name[0] < 'A' || name[0] > 'Z') {
                return fail("glyph needs one capital letter");
            }
            current = &font[name[0] - 'A'];
            if (current->defined) return fail("glyph " + name + " defined twice");
            current->defined = true;
            pen = defaultPen;
            continue;
        }
        std::vector<double> v;
        if (!ReadNumbers(in, v)) return fail("bad number");
        if (word == "pen") {
            if (v.size() != 1 || v[0] <= 0) return fail("pen needs one positive width");
            // Inside a glyph the width holds for the rest of it; outside, for every glyph after.
            pen = v[0];
            if (!current) defaultPen = v[0];
        } else if (word == "top") {
            if (current || v.size() != 1 || v[0] != std::floor(v[0]) || v[0] < kFaintestLevel ||
                v[0] > 15) {
                return fail("top needs one level from 3 to 15, before the glyphs");
            }
            top = int(v[0]);
        } else if (word == "band") {
            if (current || v.size() != 2 || v[0] >= v[1]) return fail("band needs top < bottom");
            bandTop = v[0];
            bandBottom = v[1];
        } else if (!current) {
            return fail(word + " outside a glyph");
        } else if (word == "box") {
            if (v.size() != 4) return fail("box needs x0 y0 x1 y1");
            current->boxes.push_back({v[0], v[1], v[2], v[3]});
        } else if (word == "cut") {
            if (v.size() != 4) return fail("cut needs x0 y0 x1 y1");
            current->cutBoxes.push_back({v[0], v[1], v[2], v[3]});
        } else if (word == "poly" || word == "cutpoly") {
            if (v.size() < 6 || v.size() % 2 != 0) return fail(word + " needs three or more x y");
            Polygon poly;
            for (size_t i = 0; i < v.size(); i += 2) poly.push_back({v[i], v[i + 1]});
            (word == "poly" ? current->polygons : current->cutPolygons).push_back(poly);
        } else if (word == "line") {
            if (v.size() < 4 || v.size() % 2 != 0) return fail("line needs pairs of x y");
            for (size_t i = 2; i < v.size(); i += 2) {
                current->strokes.push_back({{v[i - 2], v[i - 1]}, {v[i], v[i + 1]}, pen / 2});
            }
        } else if (word == "arc") {
            if (v.size() != 6) return fail("arc needs cx cy rx ry from to");
            if (std::abs(v[5] - v[4]) > 360) return fail("an arc turns at most 360 degrees");
            AddArc(*current, v[0], v[1], v[2], v[3], v[4], v[5], pen / 2);
        } else {
            return fail("unknown command " + word);
        }
        if (current && Parts(*current) > kMaxGlyphParts) {
            return fail("a glyph of more than " + std::to_string(kMaxGlyphParts) + " parts");
        }
    }
    glyphs.assign(kFontGlyphCount * kFontGlyphBytes, 0);
    for (int g = 0; g < kFontGlyphCount; ++g) {
        if (!font[g].defined) {
            number = 0;
            return fail(std::string("glyph ") + char('A' + g) + " missing");
        }
        const std::vector<uint8_t> levels = Rasterise(font[g], bandTop, bandBottom, top);
        for (int i = 0; i < kFontGlyphBytes; ++i) {
            glyphs[g * kFontGlyphBytes + i] = uint8_t(levels[2 * i] | (levels[2 * i + 1] << 4));
        }
    }
    return true;
}

std::vector<uint8_t> GlyphLevels(const std::vector<uint8_t>& glyphs, int index) {
    std::vector<uint8_t> levels(kCell * kCell);
    for (int i = 0; i < kFontGlyphBytes; ++i) {
        const uint8_t b = glyphs[index * kFontGlyphBytes + i];
        levels[2 * i] = b & 15;
        levels[2 * i + 1] = b >> 4;
    }
    return levels;
}

std::string FontGlyphsSource(const std::vector<uint8_t>& glyphs) {
    std::string out =
        "// Generated by tools/makefont from data/font.txt: do not edit; change the source and\n"
        "// run `makefont data/font.txt data/font_glyphs.cpp`.\n"
        "#include \"data/font_glyphs.h\"\n"
        "\n"
        "// clang-format off\n"
        "const uint8_t fontGlyphs[kFontGlyphsBytes] = {\n";
    char hex[8];
    for (int g = 0; g < kFontGlyphCount; ++g) {
        out += "    // ";
        out += char('A' + g);
        out += "\n";
        for (int row = 0; row < 16; ++row) {
            out += "   ";
            for (int i = 0; i < 8; ++i) {
                std::snprintf(hex, sizeof hex, " 0x%02X,",
                              glyphs[g * kFontGlyphBytes + row * 8 + i]);
                out += hex;
            }
            out += "\n";
        }
    }
    out += "};\n// clang-format on\n";
    return out;
}

}  // namespace tools
