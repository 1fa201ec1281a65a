#include "tools/lib/mesh_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <numeric>
#include <set>
#include <sstream>

namespace tools {

namespace {

using Face = std::array<uint16_t, 3>;
using Point = std::array<double, 3>;

int16_t RoundHalfAway(double v) {
    return int16_t(std::round(v));
}

bool ReadNumbers(std::istringstream& in, double* out, int count) {
    for (int i = 0; i < count; ++i) {
        if (!(in >> out[i])) return false;
    }
    std::string rest;
    return !(in >> rest);
}

// A whole number within lo..hi, tested before it is converted.
bool Whole(double v, double lo, double hi) {
    return v >= lo && v <= hi && v == std::floor(v);
}

// The lathe in generation order: the bottom pole, the rings from the bottom up, the top pole.
std::vector<Point> LathePoints(const MeshSource& src) {
    std::vector<Point> points;
    points.push_back(src.bottomPole);
    for (const MeshRing& ring : src.rings) {
        for (int j = 0; j < src.points; ++j) {
            const double angle =
                2 * std::numbers::pi * j / src.points + ring.turn_deg * std::numbers::pi / 180;
            const double factor = j % 2 == 1 ? ring.valley : (j % 4 == 0 ? 1.0 : ring.shortTip);
            points.push_back(Point{ring.cx + ring.rx * factor * std::cos(angle), ring.y,
                                   ring.cz + ring.rz * factor * std::sin(angle)});
        }
    }
    points.push_back(src.topPole);
    return points;
}

// The lathe's triangles, wound outwards: with the ring angle running from +x towards +z, a
// bottom cap triangle (pole, j, j + 1) faces down. Each quad between two rings is split along
// its shorter diagonal for rings turned forwards (from the lower ring's next point to the upper
// ring's point).
std::vector<Face> LatheFaces(const MeshSource& src) {
    std::vector<Face> faces;
    const int n = src.points;
    const auto at = [n](size_t ring, int j) { return uint16_t(1 + ring * n + (j % n)); };
    const uint16_t top = uint16_t(1 + src.rings.size() * n);
    for (int j = 0; j < n; ++j) faces.push_back(Face{0, at(0, j), at(0, j + 1)});
    for (size_t r = 0; r + 1 < src.rings.size(); ++r) {
        for (int j = 0; j < n; ++j) {
            const uint16_t a = at(r, j), b = at(r, j + 1), c = at(r + 1, j + 1), d = at(r + 1, j);
            faces.push_back(Face{a, d, b});
            faces.push_back(Face{b, d, c});
        }
    }
    const size_t last = src.rings.size() - 1;
    for (int j = 0; j < n; ++j) faces.push_back(Face{top, at(last, j + 1), at(last, j)});
    return faces;
}

// Maps [low, high] of `values` over the chosen vertices onto [lo, hi].
std::function<double(double)> FitAxis(const std::vector<Point>& points,
                                      const std::vector<bool>& chosen, int axis, int16_t lo,
                                      int16_t hi) {
    double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
    for (size_t v = 0; v < points.size(); ++v) {
        if (!chosen[v]) continue;
        low = std::min(low, points[v][axis]);
        high = std::max(high, points[v][axis]);
    }
    const double scale = (hi - lo) / (high - low);
    return [=](double value) { return lo + (value - low) * scale; };
}

struct Labelling {
    std::vector<int> labelOf;   // by generated vertex
    std::vector<int> vertexOf;  // by label
};

// Finds generated faces for the fixed faces, in order, each with its winding; the first
// solution in generation order is taken. Each face tried takes one of `tries`; none left, the
// search gives up.
bool MatchFaces(const std::vector<Face>& patterns, size_t k, const std::vector<Face>& faces,
                Labelling& lab, std::vector<int>& matched, size_t& tries) {
    if (k == patterns.size()) return true;
    const Face& p = patterns[k];
    for (size_t g = 0; g < faces.size(); ++g) {
        if (std::find(matched.begin(), matched.end(), int(g)) != matched.end()) continue;
        for (int rot = 0; rot < 3; ++rot) {
            if (tries == 0) return false;
            --tries;
            std::vector<int> assigned;
            bool ok = true;
            for (int m = 0; m < 3 && ok; ++m) {
                const int label = p[m];
                const int vertex = faces[g][(m + rot) % 3];
                if (lab.vertexOf[label] >= 0) {
                    ok = lab.vertexOf[label] == vertex;
                } else if (lab.labelOf[vertex] >= 0) {
                    ok = false;
                } else {
                    lab.vertexOf[label] = vertex;
                    lab.labelOf[vertex] = label;
                    assigned.push_back(label);
                }
            }
            if (ok) {
                matched.push_back(int(g));
                if (MatchFaces(patterns, k + 1, faces, lab, matched, tries)) return true;
                matched.pop_back();
            }
            for (int label : assigned) {
                lab.labelOf[lab.vertexOf[label]] = -1;
                lab.vertexOf[label] = -1;
            }
        }
    }
    return false;
}

}  // namespace

bool ParseMeshSource(const std::string& text, MeshSource& src, std::string& error) {
    src = MeshSource{};
    std::istringstream lines(text);
    std::string line;
    int number = 0, poles = 0;
    while (std::getline(lines, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        std::string key;
        if (!(in >> key)) continue;
        double v[8];
        bool ok = false;
        std::string rule;  // what the line must hold, for the message
        if (key == "points") {
            rule = "points N: a multiple of 4 from 4 to " + std::to_string(kMaxRingPoints);
            ok = ReadNumbers(in, v, 1) && Whole(v[0], 4, kMaxRingPoints) && int(v[0]) % 4 == 0;
            if (ok) src.points = int(v[0]);
        } else if (key == "pole") {
            rule = "pole X Y Z, two of them";
            ok = ReadNumbers(in, v, 3) && poles < 2;
            if (ok) (poles++ == 0 ? src.bottomPole : src.topPole) = Point{v[0], v[1], v[2]};
        } else if (key == "ring") {
            rule = "ring Y CX CZ RX RZ SHORT VALLEY TURN, at most " + std::to_string(kMaxRings);
            ok = ReadNumbers(in, v, 8) && src.rings.size() < kMaxRings;
            if (ok) src.rings.push_back(MeshRing{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
        } else if (key == "warp") {
            rule = "warp R, R >= 0";
            ok = ReadNumbers(in, v, 1) && v[0] >= 0;
            src.warp = v[0];
        } else if (key == "extent") {
            rule = "extent AXIS LOW HIGH: x, y or z, whole numbers -32768..32767, LOW < HIGH";
            std::string axis;
            ok = bool(in >> axis) && axis.size() == 1 && axis[0] >= 'x' && axis[0] <= 'z' &&
                 ReadNumbers(in, v, 2) && Whole(v[0], -32768, 32767) &&
                 Whole(v[1], -32768, 32767) && v[0] < v[1];
            if (ok) src.extent[axis[0] - 'x'] = {int16_t(v[0]), int16_t(v[1])};
        } else if (key == "vertex") {
            rule = "vertex LABEL X Y Z: LABEL 0..65535, X Y Z whole numbers -32768..32767";
            ok = ReadNumbers(in, v, 4) && Whole(v[0], 0, 65535) && Whole(v[1], -32768, 32767) &&
                 Whole(v[2], -32768, 32767) && Whole(v[3], -32768, 32767);
            if (ok) {
                src.fixedVertices.push_back(
                    FixedVertex{uint16_t(v[0]), {int16_t(v[1]), int16_t(v[2]), int16_t(v[3])}});
            }
        } else if (key == "face" || key == "last") {
            rule = key + " A B C: labels 0..65535";
            ok = ReadNumbers(in, v, 3) && Whole(v[0], 0, 65535) && Whole(v[1], 0, 65535) &&
                 Whole(v[2], 0, 65535);
            if (ok) {
                const Face f{uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2])};
                (key == "face" ? src.firstFaces.emplace_back() : src.lastFace) = f;
            }
        }
        if (!ok) {
            error = "line " + std::to_string(number) + ": cannot read \"" + key + "\"" +
                    (rule.empty() ? "" : " (" + rule + ")");
            return false;
        }
    }
    if (src.points == 0 || poles != 2 || src.rings.size() < 2) {
        error = "the source needs points, two poles and at least two rings";
        return false;
    }
    return true;
}

bool BuildMesh(const MeshSource& src, BuiltMesh& mesh, std::string& error) {
    // The labels are 16-bit: the poles and the rings' points must be numbered by them.
    if (src.rings.size() * size_t(src.points) + 2 > size_t(1) << 16) {
        error = "the rings have more points than 16-bit labels can number";
        return false;
    }
    const std::vector<Point> gen = LathePoints(src);
    const std::vector<Face> genFaces = LatheFaces(src);
    const size_t count = gen.size();
    for (const FixedVertex& f : src.fixedVertices) {
        if (f.label >= count) {
            error = "fixed vertex " + std::to_string(f.label) + " is beyond the mesh";
            return false;
        }
    }
    std::vector<Face> fixedFaces = src.firstFaces;
    fixedFaces.push_back(src.lastFace);
    for (const Face& f : fixedFaces) {
        if (*std::max_element(f.begin(), f.end()) >= count) {
            error = "a fixed face names a vertex beyond the mesh";
            return false;
        }
    }

    // First fit over every vertex, to find the generated vertex nearest each fixed one.
    std::vector<bool> chosen(count, true);
    Labelling lab{std::vector<int>(count, -1), std::vector<int>(count, -1)};
    {
        std::function<double(double)> fit[3];
        for (int a = 0; a < 3; ++a)
            fit[a] = FitAxis(gen, chosen, a, src.extent[a][0], src.extent[a][1]);
        for (const FixedVertex& f : src.fixedVertices) {
            int best = -1;
            double bestDistance = std::numeric_limits<double>::max();
            for (size_t v = 0; v < count; ++v) {
                if (lab.labelOf[v] >= 0) continue;
                double d = 0;
                for (int a = 0; a < 3; ++a) {
                    const double delta = fit[a](gen[v][a]) - f.position[a];
                    d += delta * delta;
                }
                if (d < bestDistance) {
                    bestDistance = d;
                    best = int(v);
                }
            }
            lab.labelOf[best] = f.label;
            lab.vertexOf[f.label] = best;
        }
    }

    // Second fit: the fixed vertices take their given places, so an axis is fitted over the
    // free vertices and over those fixed ones whose given coordinate is the axis's bound.
    const auto fitPlaced = [&](const std::vector<Point>& from) {
        std::vector<Point> to(count);
        for (int a = 0; a < 3; ++a) {
            for (size_t v = 0; v < count; ++v) chosen[v] = lab.labelOf[v] < 0;
            for (const FixedVertex& f : src.fixedVertices) {
                if (f.position[a] == src.extent[a][0] || f.position[a] == src.extent[a][1]) {
                    chosen[lab.vertexOf[f.label]] = true;
                }
            }
            const auto fit = FitAxis(from, chosen, a, src.extent[a][0], src.extent[a][1]);
            for (size_t v = 0; v < count; ++v) to[v][a] = fit(from[v][a]);
        }
        return to;
    };
    std::vector<Point> placed = fitPlaced(gen);

    // Each fixed vertex pulls the surface around it to its given place with a smooth bump
    // (a Gaussian of radius `warp`), so the lathe bends instead of growing a spike; then the
    // free vertices are fitted into the extent once more.
    mesh.notes.clear();
    std::vector<Point> warped = placed;
    for (const FixedVertex& f : src.fixedVertices) {
        const Point centre = placed[lab.vertexOf[f.label]];
        const Point move{f.position[0] - centre[0], f.position[1] - centre[1],
                         f.position[2] - centre[2]};
        char line[96];
        std::snprintf(line, sizeof line, "vertex %d moved by (%.1f, %.1f, %.1f) to its place\n",
                      int(f.label), move[0], move[1], move[2]);
        mesh.notes += line;
        for (size_t v = 0; v < count; ++v) {
            double d2 = 0;
            for (int a = 0; a < 3; ++a)
                d2 += (placed[v][a] - centre[a]) * (placed[v][a] - centre[a]);
            const double weight = src.warp > 0 ? std::exp(-d2 / (src.warp * src.warp)) : 0.0;
            for (int a = 0; a < 3; ++a) warped[v][a] += weight * move[a];
        }
    }
    for (const FixedVertex& f : src.fixedVertices) {
        for (int a = 0; a < 3; ++a) warped[lab.vertexOf[f.label]][a] = f.position[a];
    }
    placed = fitPlaced(warped);

    std::vector<int> matched;
    size_t tries = kMaxFaceTries;
    if (!MatchFaces(fixedFaces, 0, genFaces, lab, matched, tries)) {
        error = tries == 0 ? "the fixed faces take more than " + std::to_string(kMaxFaceTries) +
                                 " tries to find in the lathe"
                           : "no labelling of the lathe holds the fixed faces";
        return false;
    }
    // The free labels go to the free vertices in generation order.
    int next = 0;
    for (size_t v = 0; v < count; ++v) {
        if (lab.labelOf[v] >= 0) continue;
        while (lab.vertexOf[next] >= 0) ++next;
        lab.labelOf[v] = next;
        lab.vertexOf[next] = int(v);
    }

    for (const Point& p : placed) {
        for (const double c : p) {
            // NaN too: an axis along which the chosen vertices have no size cannot be fitted.
            if (!(std::abs(c) <= std::numeric_limits<int16_t>::max())) {
                error = "the lathe cannot be fitted into the extent";
                return false;
            }
        }
    }
    mesh.vertices.assign(count, {});
    for (size_t v = 0; v < count; ++v) {
        std::array<int16_t, 3> p{RoundHalfAway(placed[v][0]), RoundHalfAway(placed[v][1]),
                                 RoundHalfAway(placed[v][2])};
        mesh.vertices[lab.labelOf[v]] = p;
    }
    for (const FixedVertex& f : src.fixedVertices) mesh.vertices[f.label] = f.position;

    mesh.faces = src.firstFaces;
    for (size_t g = 0; g < genFaces.size(); ++g) {
        if (std::find(matched.begin(), matched.end(), int(g)) != matched.end()) continue;
        const Face& f = genFaces[g];
        mesh.faces.push_back(Face{uint16_t(lab.labelOf[f[0]]), uint16_t(lab.labelOf[f[1]]),
                                  uint16_t(lab.labelOf[f[2]])});
    }
    mesh.faces.push_back(src.lastFace);

    error = CheckClosedMesh(mesh);
    for (int a = 0; a < 3 && error.empty(); ++a) {
        int16_t lo = std::numeric_limits<int16_t>::max(), hi = std::numeric_limits<int16_t>::min();
        for (const auto& p : mesh.vertices) {
            lo = std::min(lo, p[a]);
            hi = std::max(hi, p[a]);
        }
        if (lo != src.extent[a][0] || hi != src.extent[a][1]) {
            error = std::string("the ") + char('x' + a) + " extent is " + std::to_string(lo) +
                    ".." + std::to_string(hi);
        }
    }
    return error.empty();
}

std::string CheckClosedMesh(const BuiltMesh& mesh) {
    const size_t count = mesh.vertices.size();
    std::vector<int> uses(count, 0);
    std::map<std::pair<int, int>, int> directed;
    std::vector<int> shell(count);
    std::iota(shell.begin(), shell.end(), 0);
    const std::function<int(int)> find = [&](int v) {
        return shell[v] == v ? v : shell[v] = find(shell[v]);
    };
    int64_t volume6 = 0;
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        const Face& face = mesh.faces[f];
        for (int k = 0; k < 3; ++k) {
            if (face[k] >= count) return "face " + std::to_string(f) + " names no vertex";
        }
        const auto& p0 = mesh.vertices[face[0]];
        const auto& p1 = mesh.vertices[face[1]];
        const auto& p2 = mesh.vertices[face[2]];
        const int64_t e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const int64_t e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        const int64_t n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                              e1[0] * e2[1] - e1[1] * e2[0]};
        if (n[0] == 0 && n[1] == 0 && n[2] == 0) {
            return "face " + std::to_string(f) + " is degenerate";
        }
        volume6 += p0[0] * n[0] + p0[1] * n[1] + p0[2] * n[2];
        for (int k = 0; k < 3; ++k) {
            ++uses[face[k]];
            if (++directed[{face[k], face[(k + 1) % 3]}] > 1) {
                return "edge " + std::to_string(face[k]) + "-" + std::to_string(face[(k + 1) % 3]) +
                       " is wound the same way twice";
            }
            shell[find(face[k])] = find(face[(k + 1) % 3]);
        }
    }
    for (const auto& [edge, n] : directed) {
        if (directed.find({edge.second, edge.first}) == directed.end()) {
            return "edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second) +
                   " has one triangle";
        }
    }
    std::set<int> shells;
    for (size_t v = 0; v < count; ++v) {
        if (uses[v] == 0) return "vertex " + std::to_string(v) + " is in no triangle";
        shells.insert(find(int(v)));
    }
    if (shells.size() != 1) return std::to_string(shells.size()) + " shells";
    if (volume6 <= 0) return "the faces are wound inwards";
    return {};
}

std::string MeshTableSource(const BuiltMesh& mesh) {
    std::ostringstream out;
    out << "// Generated by build_mesh from data/builtin_mesh.txt: edit the source and rebuild.\n"
        << "#include \"data/builtin_mesh.h\"\n\n"
        << "// clang-format off\n"
        << "const MeshVertex builtinVertices[kBuiltinVertexCount] = {\n";
    const auto rows = [&out](const auto& items) {
        for (size_t i = 0; i < items.size(); ++i) {
            char cell[32];
            std::snprintf(cell, sizeof cell, "{%d, %d, %d},", int(items[i][0]), int(items[i][1]),
                          int(items[i][2]));
            out << (i % 5 == 0 ? "    " : " ") << cell
                << (i % 5 == 4 || i + 1 == items.size() ? "\n" : "");
        }
    };
    rows(mesh.vertices);
    out << "};\n\nconst MeshFace builtinFaces[kBuiltinFaceCount] = {\n";
    rows(mesh.faces);
    out << "};\n// clang-format on\n";
    return out.str();
}

}  // namespace tools
