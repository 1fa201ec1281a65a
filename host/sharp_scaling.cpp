/*
 * Works out where the picture lands and draws a reference of it. LayoutFor settles target and
 * stage sizes in integer arithmetic; ScaleReference takes that layout and goes back from each
 * target pixel to stage pixels and then to source pixels, so the stage never exists in memory.
 * Nothing is kept between calls.
 */
#include "host/sharp_scaling.h"

#include <algorithm>
#include <cmath>

#include "platform/vga.h"

namespace host {

namespace {

constexpr int kW = pc::kScreenWidth, kH = pc::kScreenHeight;

// Horizontal and vertical factors whose ratio comes nearest the 5:6 of a 4:3 picture, for a
// vertical factor ky: kx = ky x 5/6 rounded (halves up), at least 1.
int WidthFactorFor(int ky) {
    // ky = 5 gives 28 / 6 = 4; ky = 3, exactly 2.5, gives 18 / 6 = 3.
    return std::max(1, (ky * 5 + 3) / 6);
}

}  // namespace

ScreenLayout LayoutFor(int outWidth, int outHeight, bool integerScaling) {
    outWidth = std::max(outWidth, 1);
    outHeight = std::max(outHeight, 1);
    ScreenLayout layout;
    Rect& r = layout.target;
    if (integerScaling) {
        int kx = 1, ky = 1;
        // The tallest factor whose width fits wins: 1920 x 1080 takes k = 5 and a 1280 x 1000
        // target. When none fits, 1 x 1 stays and an offset can be negative.
        for (int k = outHeight / kH; k >= 1; --k) {
            if (kW * WidthFactorFor(k) <= outWidth) {
                ky = k;
                kx = WidthFactorFor(k);
                break;
            }
        }
        r.w = kW * kx;
        r.h = kH * ky;
    } else if (int64_t(outWidth) * 3 >= int64_t(outHeight) * 4) {
        r.h = outHeight;
        r.w = std::max(1, int((int64_t(outHeight) * 4 + 1) / 3));
        r.w = std::min(r.w, outWidth);
    } else {
        r.w = outWidth;
        r.h = std::max(1, int((int64_t(outWidth) * 3 + 2) / 4));
        r.h = std::min(r.h, outHeight);
    }
    r.x = (outWidth - r.w) / 2;
    r.y = (outHeight - r.h) / 2;
    // Rounded up so that the linear step never enlarges: a 1440 x 1080 target gets a 1600 x 1200
    // stage.
    layout.stageWidth = kW * ((r.w + kW - 1) / kW);
    layout.stageHeight = kH * ((r.h + kH - 1) / kH);
    return layout;
}

void DefaultWindowSize(int desktopWidth, int desktopHeight, int& width, int& height) {
    // The tighter direction decides: 1920 x 1080 allows 5 across but 3 down, so 960 x 720.
    int k = std::min(desktopWidth * 85 / 100 / 320, desktopHeight * 85 / 100 / 240);
    k = std::max(k, 2);
    width = 320 * k;
    height = 240 * k;
}

std::vector<uint32_t> ScaleReference(const std::vector<uint32_t>& rgb, const ScreenLayout& layout) {
    const int sw = layout.stageWidth, sh = layout.stageHeight;
    const int tw = layout.target.w, th = layout.target.h;
    auto stage = [&](int x, int y) {
        // The right or lower neighbour of the last stage pixel lies outside; clamping repeats the
        // edge.
        x = std::clamp(x, 0, sw - 1);
        y = std::clamp(y, 0, sh - 1);
        return rgb[size_t(y * kH / sh) * kW + size_t(x * kW / sw)];
    };
    std::vector<uint32_t> out(size_t(tw) * size_t(th));
    for (int y = 0; y < th; ++y) {
        // Linear filtering samples the stage at the target pixel's centre.
        const double sy = (y + 0.5) * sh / th - 0.5;
        const int y0 = int(std::floor(sy));
        const double fy = sy - y0;
        for (int x = 0; x < tw; ++x) {
            const double sx = (x + 0.5) * sw / tw - 0.5;
            const int x0 = int(std::floor(sx));
            const double fx = sx - x0;
            uint32_t value = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                auto c = [&](int xx, int yy) { return double((stage(xx, yy) >> shift) & 0xFF); };
                const double top = c(x0, y0) * (1 - fx) + c(x0 + 1, y0) * fx;
                const double bottom = c(x0, y0 + 1) * (1 - fx) + c(x0 + 1, y0 + 1) * fx;
                const double v = top * (1 - fy) + bottom * fy;
                value |= uint32_t(std::lround(v)) << shift;
            }
            out[size_t(y) * size_t(tw) + size_t(x)] = value;
        }
    }
    return out;
}

}  // namespace host
