// The window's geometry: where the 4:3 picture lands, the nearest-neighbour stage it is drawn
// through, and the picture that the two steps give (the reference the window is checked
// against in the end-to-end tests).
#include "host/sharp_scaling.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using host::LayoutFor;
using host::Rect;

struct LayoutCase {
    int w, h;
    bool integer;
    Rect target;
    int stageW, stageH;
};

TEST(SharpScalingTest, LayoutsKeepFourToThreeAndCoverTheTargetWithWholeMultiples) {
    const LayoutCase cases[] = {
        {1600, 1200, false, {0, 0, 1600, 1200}, 1600, 1200},  // 5 x 6: exact
        {1920, 1080, false, {240, 0, 1440, 1080}, 1600, 1200},
        {640, 480, false, {0, 0, 640, 480}, 640, 600},
        {1000, 1000, false, {0, 125, 1000, 750}, 1280, 800},
        {2560, 1440, false, {320, 0, 1920, 1440}, 1920, 1600},
        {321, 241, false, {0, 0, 321, 241}, 640, 400},
        // Whole multiples only, as near 5:6 as the factors allow, with borders.
        {1600, 1200, true, {0, 0, 1600, 1200}, 1600, 1200},
        {1920, 1080, true, {320, 40, 1280, 1000}, 1280, 1000},
        {800, 600, true, {80, 100, 640, 400}, 640, 400},
        {1280, 720, true, {160, 60, 960, 600}, 960, 600},
        {400, 300, true, {40, 50, 320, 200}, 320, 200},
        {300, 150, true, {-10, -25, 320, 200}, 320, 200},  // smaller than the picture
    };
    for (const LayoutCase& c : cases) {
        const host::ScreenLayout layout = LayoutFor(c.w, c.h, c.integer);
        EXPECT_EQ(layout.target, c.target) << c.w << "x" << c.h << (c.integer ? " integer" : "");
        EXPECT_EQ(layout.stageWidth, c.stageW) << c.w << "x" << c.h;
        EXPECT_EQ(layout.stageHeight, c.stageH) << c.w << "x" << c.h;
        if (!c.integer) {
            EXPECT_LE(std::abs(layout.target.w * 3 - layout.target.h * 4), 4) << "4:3";
        }
    }
}

TEST(SharpScalingTest, DefaultWindowIsAFourToThreeMultipleThatFitsTheDesktop) {
    int w = 0, h = 0;
    host::DefaultWindowSize(1920, 1080, w, h);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 720);
    host::DefaultWindowSize(2560, 1600, w, h);
    EXPECT_EQ(w, 1600);
    EXPECT_EQ(h, 1200);
    host::DefaultWindowSize(800, 600, w, h);  // small desktops still get 640 x 480
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

// Rows of the picture alternate black and white, columns likewise in a second picture: in the
// scaled result every boundary between two pixels has at most one blended line (no blur), and
// the pixels' full-colour runs differ by at most one line (no uneven rows).
void CheckSharp(int w, int h, bool rows) {
    std::vector<uint32_t> picture(320 * 200);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x)
            picture[size_t(y * 320 + x)] = ((rows ? y : x) & 1) ? 0xFFFFFF : 0;
    }
    const host::ScreenLayout layout = LayoutFor(w, h, false);
    const std::vector<uint32_t> out = host::ScaleReference(picture, layout);
    const int length = rows ? layout.target.h : layout.target.w;
    const int across = rows ? layout.target.w / 2 : layout.target.h / 2;
    std::vector<int> runs;
    int run = 0, blends = 0;
    uint32_t previous = 1;
    for (int i = 0; i < length; ++i) {
        const uint32_t v = rows ? out[size_t(i * layout.target.w + across)]
                                : out[size_t(across * layout.target.w + i)];
        if (v != 0 && v != 0xFFFFFF) {
            ++blends;
            continue;
        }
        if (v != previous && run > 0) {
            runs.push_back(run);
            ASSERT_LE(blends, 1) << w << "x" << h << " at " << i;
            run = 0;
        }
        blends = 0;
        previous = v;
        ++run;
    }
    runs.push_back(run);
    ASSERT_EQ(runs.size(), rows ? 200u : 320u) << w << "x" << h;
    const auto [lo, hi] = std::minmax_element(runs.begin() + 1, runs.end() - 1);
    EXPECT_LE(*hi - *lo, 1) << w << "x" << h << (rows ? " rows" : " columns");
}

TEST(SharpScalingTest, ScaledPixelsAreSharpAndEven) {
    const int sizes[][2] = {{640, 480},  {641, 481},   {800, 600},   {1024, 768},
                            {1366, 768}, {1280, 1024}, {1920, 1080}, {2560, 1440}};
    for (const auto& s : sizes) {
        CheckSharp(s[0], s[1], true);
        CheckSharp(s[0], s[1], false);
    }
}

TEST(SharpScalingTest, ExactMultiplesAreNearestNeighbour) {
    std::vector<uint32_t> picture(320 * 200);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    const host::ScreenLayout layout = LayoutFor(1600, 1200, false);
    const std::vector<uint32_t> out = host::ScaleReference(picture, layout);
    for (int y = 0; y < 1200; y += 7) {
        for (int x = 0; x < 1600; x += 3) {
            ASSERT_EQ(out[size_t(y * 1600 + x)], picture[size_t((y / 6) * 320 + x / 5)]);
        }
    }
}

}  // namespace
