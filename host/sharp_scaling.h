#pragma once
// Where the 320 x 200 picture goes in a window, shown at 4:3 as a VGA monitor showed it (each
// pixel 1.2 times as high as wide), and how it gets there without blur or uneven rows: first
// nearest-neighbour up to whole multiples of the picture that cover the target, then linear
// down to the target. With integer scaling only whole multiples are used, with borders.
#include <array>
#include <cstdint>
#include <vector>

namespace host {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

struct ScreenLayout {
    Rect target;         // where the picture lands, in output pixels
    int stageWidth = 0;  // the nearest-neighbour stage: 320 x kx by 200 x ky
    int stageHeight = 0;
    bool operator==(const ScreenLayout&) const = default;
};

// outWidth x outHeight: the window's drawable size in pixels (not points, for HiDPI).
ScreenLayout LayoutFor(int outWidth, int outHeight, bool integerScaling);

// The window size (in points) the show opens with: the largest multiple of 320 x 240 that
// fits in 85 % of the usable desktop, at least 640 x 480.
void DefaultWindowSize(int desktopWidth, int desktopHeight, int& width, int& height);

// The picture as the two steps above draw it, computed on the processor: rgb is 320 x 200
// 0xRRGGBB values; returns target.w x target.h values. Slow and obvious: the reference the
// window's output is checked against.
std::vector<uint32_t> ScaleReference(const std::vector<uint32_t>& rgb, const ScreenLayout& layout);

}  // namespace host
