// The on-screen display's layout: letters of whole pixels at every size, on a dark backing,
// where the viewer expects them.
#include "host/osd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

bool Inside(const host::Rect& in, const host::Rect& out) {
    return in.x >= out.x && in.y >= out.y && in.x + in.w <= out.x + out.w &&
           in.y + in.h <= out.y + out.h;
}

TEST(OsdTest, EveryCharacterTheDisplayWritesHasAGlyph) {
    const std::string used = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ :.,-+/()<>=% ";
    for (char c : used) EXPECT_NE(host::OsdGlyph(c), nullptr) << c;
    EXPECT_EQ(host::OsdGlyph('a'), host::OsdGlyph('A')) << "lower case as capitals";
    EXPECT_EQ(host::OsdGlyph('~'), nullptr);
}

TEST(OsdTest, LettersAreWholePixelsOnTheirBackingAtEverySize) {
    host::Overlay o;
    o.info = {"1:23.4", "TUNNEL RUN 4/9", "70 FPS"};
    o.help = {"ESC  END THE SHOW"};
    o.paused = true;
    for (const auto& [w, h] : {std::pair{640, 480}, {1600, 1200}, {1000, 700}, {320, 240}}) {
        const int scale = host::OsdScale(h);
        EXPECT_EQ(scale, std::max(1, h / 240));
        const auto rects = host::LayoutOverlay(o, w, h);
        std::vector<host::Rect> backings;
        for (const auto& r : rects) {
            if (r.argb == 0xC0000000u) {
                backings.push_back(r.rect);
                continue;
            }
            ASSERT_EQ(r.argb, 0xFFFFFFFFu);
            EXPECT_EQ(r.rect.w % scale, 0);
            EXPECT_EQ(r.rect.h, scale);
            // Each letter's pixels on a backing drawn before it.
            EXPECT_TRUE(std::any_of(backings.begin(), backings.end(),
                                    [&](const host::Rect& b) { return Inside(r.rect, b); }));
            EXPECT_TRUE(Inside(r.rect, {0, 0, w, h})) << w << "x" << h;
        }
        ASSERT_EQ(backings.size(), 3u) << "the info, the marker, the help";
        EXPECT_EQ(backings[0].x, 4 * scale);
        // The marker in the middle at the top, the help in the middle.
        EXPECT_LE(std::abs(w - (backings[1].x * 2 + backings[1].w)), 1);
        EXPECT_LE(std::abs(h - (backings[2].y * 2 + backings[2].h)), 1);
    }
    EXPECT_TRUE(host::LayoutOverlay({}, 640, 480).empty());
}

}  // namespace
