#include "tools/lib/logo_art.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

#include "tools/lib/source_text.h"

namespace tools {

namespace {

constexpr double kCapUnits = 20;  // the capitals run from y = 0 to y = 20 on the design grid
constexpr int kLevels = 16;
constexpr int kMargin = 40;  // room round the letters while they are measured
// Every pixel measures its distance from every shape of the text (seven times for the bevel
// and the shadow): these bound the work to about a second.
constexpr size_t kMaxTextLength = 16;
constexpr size_t kMaxShapes = 16;

struct Point {
    double x, y;
};

struct Shape {
    enum class Op { kAdd, kCut, kKeep } op;
    enum class Kind { kBox, kBar } kind;
    double x0, y0, x1, y1, size;  // box: corner radius; bar: width
};

struct Letter {
    double width = 0;
    std::vector<Shape> shapes;
};

struct LogoSource {
    int width = 0, height = 0;
    double cap = 0, spacing = 0;
    double faceTop = 0, faceBottom = 0;
    double bevelWidth = 0, bevelHeight = 0;
    double light[3] = {0, 0, 1};
    double shine = 0;
    double outlineWidth = 0, outlineLevel = 0;
    double shadowX = 0, shadowY = 0, shadowLevel = 0;
    int colours[kLevels][3] = {};
    bool colourGiven[kLevels] = {};
    std::map<char, Letter> letters;
    std::string text;
};

double Length(double x, double y) {
    return std::sqrt(x * x + y * y);
}

// Signed distance from a rounded rectangle (negative inside).
double BoxDistance(Point p, double x0, double y0, double x1, double y1, double radius) {
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const double r = std::min(radius, std::min(x1 - x0, y1 - y0) / 2);
    const double qx = std::abs(p.x - cx) - ((x1 - x0) / 2 - r);
    const double qy = std::abs(p.y - cy) - ((y1 - y0) / 2 - r);
    return Length(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

double ShapeDistance(const Shape& s, Point p) {
    if (s.kind == Shape::Kind::kBox) return BoxDistance(p, s.x0, s.y0, s.x1, s.y1, s.size);
    // A bar is a rectangle along its axis: turn the point into the bar's own frame.
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const double length = Length(dx, dy);
    const double ux = dx / length, uy = dy / length;
    const double mx = p.x - (s.x0 + s.x1) / 2, my = p.y - (s.y0 + s.y1) / 2;
    const Point local{mx * ux + my * uy, -mx * uy + my * ux};
    return BoxDistance(local, -length / 2, -s.size / 2, length / 2, s.size / 2, 0);
}

double LetterDistance(const Letter& letter, Point p) {
    double d = std::numeric_limits<double>::infinity();
    for (const Shape& s : letter.shapes) {
        const double e = ShapeDistance(s, p);
        switch (s.op) {
            case Shape::Op::kAdd:
                d = std::min(d, e);
                break;
            case Shape::Op::kCut:
                d = std::max(d, -e);
                break;
            case Shape::Op::kKeep:
                d = std::max(d, e);
                break;
        }
    }
    return d;
}

LogoSource ParseLogo(const std::string& text) {
    LogoSource src;
    Letter* current = nullptr;
    for (const SourceLine& line : ParseSource(text)) {
        const std::string& key = line.words[0];
        auto expect = [&line](size_t n) {
            if (line.words.size() != n + 1) line.Fail("wrong number of values");
        };
        if (key == "picture") {
            expect(2);
            src.width = line.Integer(1);
            src.height = line.Integer(2);
        } else if (key == "cap") {
            expect(1);
            src.cap = line.Number(1, 1, kLogoHeight, "cap");
        } else if (key == "spacing") {
            expect(1);
            src.spacing = line.Number(1);
        } else if (key == "face") {
            expect(2);
            src.faceTop = line.Number(1, 0, kLevels - 1, "face level");
            src.faceBottom = line.Number(2, 0, kLevels - 1, "face level");
        } else if (key == "bevel") {
            expect(2);
            src.bevelWidth = line.Number(1);
            src.bevelHeight = line.Number(2);
        } else if (key == "light") {
            expect(3);
            const double x = line.Number(1), y = line.Number(2), z = line.Number(3);
            const double n = std::sqrt(x * x + y * y + z * z);
            if (n == 0) line.Fail("the light needs a direction");
            src.light[0] = x / n;
            src.light[1] = y / n;
            src.light[2] = z / n;
        } else if (key == "shine") {
            expect(1);
            src.shine = line.Number(1);
        } else if (key == "outline") {
            expect(2);
            src.outlineWidth = line.Number(1);
            src.outlineLevel = line.Number(2, 0, kLevels - 1, "outline level");
        } else if (key == "shadow") {
            expect(3);
            src.shadowX = line.Number(1);
            src.shadowY = line.Number(2);
            src.shadowLevel = line.Number(3, 0, kLevels - 1, "shadow level");
        } else if (key == "colour") {
            expect(4);
            const int i = line.Integer(1, 0, kLevels - 1, "colour index");
            for (int c = 0; c < 3; ++c) src.colours[i][c] = line.Integer(2 + c, 0, 63, "colour");
            src.colourGiven[i] = true;
        } else if (key == "letter") {
            expect(2);
            if (line.words[1].size() != 1) line.Fail("a letter is one character");
            current = &src.letters[line.words[1][0]];
            current->width = line.Number(2);
        } else if (key == "add" || key == "cut" || key == "keep") {
            if (!current) line.Fail("a shape outside a letter");
            if (current->shapes.size() == kMaxShapes) {
                line.Fail("more than " + std::to_string(kMaxShapes) + " shapes in a letter");
            }
            Shape s;
            s.op = key == "add" ? Shape::Op::kAdd
                                : (key == "cut" ? Shape::Op::kCut : Shape::Op::kKeep);
            if (line.words.size() < 2) line.Fail("a shape needs a kind");
            if (line.words[1] == "box") {
                if (line.words.size() != 6 && line.words.size() != 7)
                    line.Fail("box X0 Y0 X1 Y1 [R]");
                s.kind = Shape::Kind::kBox;
                s.size = line.words.size() == 7 ? line.Number(6) : 0;
            } else if (line.words[1] == "bar") {
                if (line.words.size() != 7) line.Fail("bar X0 Y0 X1 Y1 W");
                s.kind = Shape::Kind::kBar;
                s.size = line.Number(6);
            } else {
                line.Fail("unknown shape " + line.words[1]);
            }
            s.x0 = line.Number(2);
            s.y0 = line.Number(3);
            s.x1 = line.Number(4);
            s.y1 = line.Number(5);
            if (s.kind == Shape::Kind::kBox && (s.x1 <= s.x0 || s.y1 <= s.y0)) {
                line.Fail("a box runs from its top left to its bottom right corner");
            }
            if (s.kind == Shape::Kind::kBar && s.x0 == s.x1 && s.y0 == s.y1) {
                line.Fail("a bar needs two different ends");
            }
            current->shapes.push_back(s);
        } else if (key == "text") {
            expect(1);
            src.text = line.words[1];
            if (src.text.size() > kMaxTextLength) {
                line.Fail("a text of more than " + std::to_string(kMaxTextLength) + " letters");
            }
        } else {
            line.Fail("unknown setting " + key);
        }
    }
    if (src.width != kLogoWidth || src.height != kLogoHeight) {
        throw std::runtime_error("logo source: the picture is 320 x 58");
    }
    if (src.cap <= 0 || src.text.empty()) throw std::runtime_error("logo source: no cap or text");
    for (int i = 0; i < kLevels; ++i) {
        if (!src.colourGiven[i]) throw std::runtime_error("logo source: colour missing");
    }
    for (char ch : src.text) {
        if (!src.letters.count(ch)) throw std::runtime_error(std::string("no letter ") + ch);
    }
    return src;
}

// The text's signed distance in pixels, with the capitals' top-left corner at `origin`.
class TextShape {
  public:
    TextShape(const LogoSource& src, Point origin) : src_(src), origin_(origin) {
        double pen = 0;
        for (char ch : src.text) {
            placed_.push_back({&src.letters.at(ch), pen});
            pen += src.letters.at(ch).width + src.spacing;
        }
    }

    double Distance(Point p) const {
        const double scale = src_.cap / kCapUnits;
        const Point q{(p.x - origin_.x) / scale, (p.y - origin_.y) / scale};
        double d = std::numeric_limits<double>::infinity();
        for (const auto& [letter, x] : placed_) {
            d = std::min(d, LetterDistance(*letter, {q.x - x, q.y}));
        }
        return d * scale;
    }

    // Where a point lies between the top (0) and the bottom (1) of the capitals.
    double CapFraction(Point p) const { return std::clamp((p.y - origin_.y) / src_.cap, 0.0, 1.0); }

  private:
    const LogoSource& src_;
    Point origin_;
    std::vector<std::pair<const Letter*, double>> placed_;
};

double Coverage(double distance) {
    return std::clamp(0.5 - distance, 0.0, 1.0);
}

double Smoothstep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// The level of one pixel: shadow, outline and face laid over the black background; a level
// between two is the anti-aliased mixture, since the palette is one ramp.
double PixelLevel(const LogoSource& src, const TextShape& text, Point p) {
    const double d = text.Distance(p);
    const double shadow = text.Distance({p.x - src.shadowX, p.y - src.shadowY});
    double level = 0;
    level += (src.shadowLevel - level) * Coverage(shadow - src.outlineWidth);
    level += (src.outlineLevel - level) * Coverage(d - src.outlineWidth);
    const double faceCover = Coverage(d);
    if (faceCover > 0) {
        // The bevel: a height that rises over bevelWidth from the edge, lit from `light`.
        auto height = [&](Point q) {
            return src.bevelHeight * Smoothstep(0, src.bevelWidth, -text.Distance(q));
        };
        const double step = 0.25;
        const double gx = (height({p.x + step, p.y}) - height({p.x - step, p.y})) / (2 * step);
        const double gy = (height({p.x, p.y + step}) - height({p.x, p.y - step})) / (2 * step);
        const double n = std::sqrt(gx * gx + gy * gy + 1);
        const double lambert = (-gx * src.light[0] - gy * src.light[1] + src.light[2]) / n;
        const double base = src.faceTop + (src.faceBottom - src.faceTop) * text.CapFraction(p);
        const double face = std::clamp(base + src.shine * (lambert - src.light[2]),
                                       src.outlineLevel + 1, double(kLevels - 1));
        level += (face - level) * faceCover;
    }
    return level;
}

}  // namespace

GifPicture RenderLogo(const std::string& source) {
    const LogoSource src = ParseLogo(source);

    // Render with room to spare, then move the ink by whole pixels into the middle.
    const int wideW = src.width + 2 * kMargin, wideH = src.height + 2 * kMargin;
    const TextShape text(src, {double(kMargin), double(kMargin)});
    std::vector<uint8_t> wide(size_t(wideW) * wideH);
    int left = wideW, right = -1, top = wideH, bottom = -1;
    for (int y = 0; y < wideH; ++y) {
        for (int x = 0; x < wideW; ++x) {
            const double level = PixelLevel(src, text, {x + 0.5, y + 0.5});
            const int index = std::clamp(int(std::lround(level)), 0, kLevels - 1);
            wide[size_t(y) * wideW + x] = uint8_t(index);
            if (index != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    const int inkW = right - left + 1, inkH = bottom - top + 1;
    if (right < 0 || inkW > src.width || inkH > src.height) {
        throw std::runtime_error("logo source: the letters do not fit the picture");
    }
    const int shiftX = (src.width - inkW) / 2 - left, shiftY = (src.height - inkH) / 2 - top;

    GifPicture picture;
    picture.width = src.width;
    picture.height = src.height;
    picture.bitsPerPixel = 4;
    picture.background = 0;
    picture.pixels.assign(size_t(src.width) * src.height, 0);
    bool used[kLevels] = {};
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const uint8_t v = wide[size_t(y) * wideW + x];
            picture.pixels[size_t(y + shiftY) * src.width + x + shiftX] = v;
            used[v] = true;
        }
    }
    used[0] = true;
    if (!std::all_of(std::begin(used), std::end(used), [](bool u) { return u; })) {
        throw std::runtime_error("logo source: the picture does not use all 16 colours");
    }
    // 6-bit DAC values spread over 0..255 as the DAC shows them; the show's decoder takes the
    // top six bits back.
    for (int i = 0; i < kLevels; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int v = src.colours[i][c];
            picture.colours.push_back(uint8_t((v << 2) | (v >> 4)));
        }
    }
    return picture;
}

}  // namespace tools
