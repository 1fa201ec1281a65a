// The font: regenerating it from its source gives the checked-in bytes, the glyphs meet the
// artwork's bar, and the writer puts them into the high nibble as the parts expect.
#include "base/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "data/font_glyphs.h"
#include "tests/support/bare_machine.h"
#include "tests/support/paths.h"
#include "tools/lib/font_raster.h"

namespace {

using test::BareMachine;
using FontWriter = BareMachine;

constexpr int kW = 320;

std::string ReadSource(const std::string& relative) {
    std::ifstream in(test::SourcePath(relative), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<uint8_t> Checked() {
    return std::vector<uint8_t>(fontGlyphs, fontGlyphs + 3328);
}

std::vector<uint8_t> Levels(int glyph) {
    return tools::GlyphLevels(Checked(), glyph);
}

TEST(Font, RegeneratesToTheCheckedInBytes) {
    std::vector<uint8_t> glyphs;
    std::string error;
    ASSERT_TRUE(tools::BuildFontGlyphs(ReadSource("data/font.txt"), glyphs, error)) << error;
    EXPECT_EQ(glyphs, Checked()) << "run makefont data/font.txt data/font_glyphs.cpp";
    EXPECT_EQ(tools::FontGlyphsSource(glyphs), ReadSource("data/font_glyphs.cpp"));
}

TEST(Font, SourceErrorsNameTheirLine) {
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {
        {"glyph a\n", "line 1: glyph needs one capital letter"},
        {"glyph A\nglyph A\n", "line 2: glyph A defined twice"},
        {"box 1 2 3 4\n", "line 1: box outside a glyph"},
        {"glyph A\nline 1 2 3\n", "line 2: line needs pairs of x y"},
        {"glyph A\nsquiggle 1\n", "line 2: unknown command squiggle"},
        {"glyph A\nbox 1 x 3 4\n", "line 2: bad number"},
        {"glyph A\npoly 1 2 3 4\n", "line 2: poly needs three or more x y"},
        {"glyph A\ntop 12\n", "line 2: top needs one level from 3 to 15, before the glyphs"},
        {"glyph A\n", "line 0: glyph B missing"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> glyphs;
        std::string error;
        EXPECT_FALSE(tools::BuildFontGlyphs(c.source, glyphs, error)) << c.source;
        EXPECT_EQ(error, c.message);
    }
}

// The artwork's bar, as far as numbers can hold it: the format's levels, every letter on the
// same rows and centred with a gap to its neighbours, evenly weighted, and every pair of letters
// told apart at full strength and dimmed by two steps.
TEST(Font, MeetsItsBar) {
    std::vector<int> weights;
    for (int g = 0; g < 26; ++g) {
        const std::vector<uint8_t> levels = Levels(g);
        const char letter = char('A' + g);
        int top = 16, bottom = -1, left = 16, right = -1, weight = 0;
        for (int r = 0; r < 16; ++r) {
            for (int c = 0; c < 16; ++c) {
                const int v = levels[r * 16 + c];
                EXPECT_TRUE(v == 0 || v >= 3) << letter << " uses level " << v;
                EXPECT_FALSE(v != 0 && (c == 0 || c == 15)) << letter << " touches its neighbour";
                if (v == 0) continue;
                top = std::min(top, r);
                bottom = std::max(bottom, r);
                left = std::min(left, c);
                right = std::max(right, c);
                weight += v;
            }
        }
        EXPECT_EQ(top, 1) << letter;
        EXPECT_EQ(bottom, 14) << letter;
        EXPECT_NEAR((left + right + 1) / 2.0, 8.0, 0.5) << letter << " is off centre";
        weights.push_back(weight);
    }
    std::vector<int> sorted = weights;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[13];
    for (int g = 0; g < 26; ++g) {
        EXPECT_NEAR(weights[g] / median, 1.0, 0.4) << char('A' + g) << " weight " << weights[g];
    }
    for (int shift : {0, 2}) {
        for (int a = 0; a < 26; ++a) {
            for (int b = a + 1; b < 26; ++b) {
                const std::vector<uint8_t> la = Levels(a), lb = Levels(b);
                int differing = 0;
                for (int i = 0; i < 256; ++i) {
                    differing += ((la[i] >> shift) >= 2) != ((lb[i] >> shift) >= 2);
                }
                EXPECT_GE(differing, 12) << char('A' + a) << " and " << char('A' + b)
                                         << " look alike at shift " << shift;
            }
        }
    }
}

// A heavy face: the upright stems are four whole pixels at the font's top level (11), sharp on
// both sides, so they stay solid when the text is dimmed.
TEST(Font, StemsAreFourPixelsWide) {
    for (const char letter : std::string("BDEFHKLMNPRU")) {
        const std::vector<uint8_t> levels = Levels(letter - 'A');
        for (int row = 2; row <= 10; ++row) {
            EXPECT_EQ(levels[row * 16 + 1], 0) << letter << " row " << row;
            for (int c = 2; c <= 5; ++c) {
                EXPECT_EQ(levels[row * 16 + c], 11) << letter << " row " << row << " column " << c;
            }
        }
    }
}

// The position of the first pixel of glyph `letter` at the given level.
int FirstPixelAt(char letter, int level) {
    const std::vector<uint8_t> levels = Levels(letter - 'A');
    for (int i = 0; i < 256; ++i) {
        if (levels[i] == level) return i;
    }
    return -1;
}

// The font's fully covered pixels are level 11 (its top level, data/font.txt).
TEST_F(FontWriter, GlyphPixelsReplaceTheHighNibbleOnly) {
    const int at = FirstPixelAt('E', 11);
    ASSERT_GE(at, 0);
    const int offset = (100 + at / 16) * kW + 50 + at % 16;
    struct Step {
        uint16_t shift;
        uint8_t expected;
    } steps[] = {{0, 0xB9}, {0, 0xB9}, {1, 0x59}, {4, 0x59}, {2, 0x29}, {3, 0x19}, {200, 0x19}};
    std::memset(Buf(1), 0x09, 65536);
    for (const Step& s : steps) {
        DrawGlyph(50, 100, 'E', s.shift, bufSeg[1]);
        EXPECT_EQ(Buf(1)[offset], s.expected) << "shift " << s.shift;
    }
    const int blank = FirstPixelAt('E', 0);
    EXPECT_EQ(Buf(1)[(100 + blank / 16) * kW + 50 + blank % 16], 0x09) << "a 0 pixel is skipped";
}

TEST_F(FontWriter, ShiftFourDrawsNothing) {
    FillRandom(bufSeg[1]);
    const std::vector<uint8_t> before = Copy(bufSeg[1]);
    for (char ch = 'A'; ch <= 'Z'; ++ch) DrawGlyph(uint16_t(ch * 3), 40, uint8_t(ch), 4, bufSeg[1]);
    EXPECT_EQ(Copy(bufSeg[1]), before);
}

TEST_F(FontWriter, TextPlacement) {
    struct Case {
        const char* text;
        std::vector<std::pair<char, int>> glyphs;  // letter and its x
    } cases[] = {
        {"AB", {{'A', 16}, {'B', 32}}},
        {"A B", {{'A', 16}, {'B', 48}}},
        {" Q", {{'Q', 32}}},
        {"W1Z", {{'W', 16}, {'Z', 48}}},  // no glyph: nothing drawn, the place still taken
        {"", {}},
    };
    for (const Case& c : cases) {
        std::memset(Buf(1), 0x03, 65536);
        std::memset(Buf(2), 0x03, 65536);
        DrawText(0, 0, 0, c.text, bufSeg[1]);
        for (const auto& [letter, x] : c.glyphs)
            DrawGlyph(uint16_t(x), 0, uint8_t(letter), 0, bufSeg[2]);
        EXPECT_EQ(Copy(bufSeg[1]), Copy(bufSeg[2])) << '"' << c.text << '"';
    }
    // The first letter of "AB" lies in columns 16..31 of rows 0..15.
    std::memset(Buf(1), 0, 65536);
    DrawText(0, 0, 0, "AB", bufSeg[1]);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < kW; ++x) {
            if (Buf(1)[y * kW + x] == 0) continue;
            EXPECT_TRUE(y < 16 && x >= 16 && x < 48) << x << "," << y;
        }
    }
}

}  // namespace
