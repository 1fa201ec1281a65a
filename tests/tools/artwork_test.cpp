// The appended artwork: each file is what its tool makes from its source, and each meets the
// bars the show sets for it (form, size, value range, seams, colours).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/support/packed_streams.h"
#include "tests/support/paths.h"
#include "tools/lib/logo_art.h"
#include "tools/lib/lzw_encoder.h"
#include "tools/lib/placeholder_module.h"
#include "tools/lib/source_text.h"
#include "tools/lib/texture_art.h"

namespace {

std::vector<uint8_t> DataFile(const std::string& name) {
    return tools::ReadBinaryFile(test::SourcePath("data/" + name));
}
std::string Source(const std::string& name) {
    return tools::ReadTextFile(test::SourcePath("data/" + name));
}

TEST(Artwork, RegeneratingGivesTheCheckedInBytes) {
    EXPECT_EQ(tools::EncodeGif(tools::RenderLogo(Source("logo.txt"))), DataFile("logo.gif"));
    EXPECT_EQ(tools::PackTexture(tools::RenderTexture(Source("texture.txt"))),
              DataFile("texture.lzw"));
}

// --- the texture tile --------------------------------------------------------------------------

class TextureTile : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const std::vector<uint8_t> stream = DataFile("texture.lzw");
        decoded_ = test::GiflibDecodeStream(stream, 64 * 320);
    }
    static uint8_t At(int x, int y) { return decoded_.pixels[size_t(y) * 320 + x]; }

    // The largest step between neighbours inside a w x h area at (x0, 0), and the largest
    // across its wrap-around edges: a seam shows as a step larger than any inside.
    static void Steps(int x0, int w, int h, int& inside, int& seam) {
        inside = seam = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int v = At(x0 + x, y);
                const int right = std::abs(v - At(x0 + (x + 1) % w, y));
                const int down = std::abs(v - At(x0 + x, (y + 1) % h));
                int& across = x + 1 == w ? seam : inside;
                across = std::max(across, right);
                int& along = y + 1 == h ? seam : inside;
                along = std::max(along, down);
            }
        }
    }

    static inline test::GiflibPicture decoded_;
};

TEST_F(TextureTile, SixtyFourRowsOfThreeHundredTwentyWithTheTileInColumns0To127) {
    ASSERT_TRUE(decoded_.ok) << decoded_.error;
    ASSERT_EQ(decoded_.pixels.size(), 64u * 320);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 320; ++x) {
            const int v = At(x, y);
            if (x >= 128) {
                ASSERT_EQ(v, 0) << x << "," << y;
            } else {
                ASSERT_TRUE(v == 0 || (v % 4 == 3 && v >= 7 && v <= 195)) << x << "," << y;
            }
            if (x >= tools::kObjectLeft && x < tools::kObjectLeft + tools::kObjectWidth &&
                y < tools::kObjectHeight) {
                ASSERT_LE(v, tools::kObjectMaxValue) << x << "," << y;
            }
        }
    }
}

TEST_F(TextureTile, ReliefTilesSeamlesslyWithSmoothSlopes) {
    ASSERT_TRUE(decoded_.ok) << decoded_.error;
    int inside = 0, seam = 0;
    Steps(0, 64, 64, inside, seam);
    EXPECT_LE(seam, inside);
    EXPECT_LE(inside, 48) << "slopes of at most 12 levels per texel";
    // A relief worth lighting: nearly every height of the 49, from the joints to the knots.
    std::set<int> heights;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) heights.insert(At(x, y));
    }
    EXPECT_GE(heights.size(), 48u);
    EXPECT_EQ(*heights.begin(), 0);
    EXPECT_GE(*heights.rbegin(), 180);
}

// A lit pixel is (texel + light) / 2 with light up to 63 on a gradient that is white from 64 up,
// and the credits add up to 60 to it before the trail adds two frames: the scales keep to the
// gradient's middle, at most 71 (so (71 + 63) / 2 + 60 stays below 128), about 30 on the
// whole, with dark rims between them.
TEST_F(TextureTile, ObjectTextureRepeatsEverySixtyByFortyInTheGradientsMiddle) {
    ASSERT_TRUE(decoded_.ok) << decoded_.error;
    int inside = 0, seam = 0;
    Steps(tools::kObjectLeft, tools::kObjectWidth, tools::kObjectHeight, inside, seam);
    EXPECT_LE(seam, inside);
    std::set<int> levels;
    int sum = 0, dark = 0;
    for (int y = 0; y < tools::kObjectHeight; ++y) {
        for (int x = 0; x < tools::kObjectWidth; ++x) {
            const int v = At(tools::kObjectLeft + x, y);
            levels.insert(v);
            sum += v;
            dark += v <= 15;
            EXPECT_LE(v, 71) << x << "," << y;
        }
    }
    EXPECT_GE(levels.size(), 12u);
    const double mean = double(sum) / (tools::kObjectWidth * tools::kObjectHeight);
    EXPECT_GE(mean, 24);
    EXPECT_LE(mean, 40);
    EXPECT_GE(dark, tools::kObjectWidth * tools::kObjectHeight / 20) << "dark rims";
}

// --- the logo ----------------------------------------------------------------------------------

TEST(Logo, FormSizeColoursAndCentring) {
    const std::vector<uint8_t> file = DataFile("logo.gif");
    // The system's form: a GIF89a with a global table of 16 colours, the image straight after
    // it (no extension blocks), 320 x 58 at (0, 0), not interlaced, minimum code size 4.
    ASSERT_GE(file.size(), 13u + 48 + 11);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
    EXPECT_EQ(file[10] & 0x87, 0x83) << "global colour table of 16 colours";
    EXPECT_EQ(file[11], 0) << "background index";
    EXPECT_EQ(file[13 + 48], 0x2C);
    const std::vector<uint8_t> descriptor(file.begin() + 62, file.begin() + 71);
    EXPECT_EQ(descriptor, (std::vector<uint8_t>{0, 0, 0, 0, 0x40, 0x01, 58, 0, 0}));
    EXPECT_EQ(file[71], 4);
    EXPECT_EQ(file.back(), 0x3B);

    const test::GiflibPicture logo = test::GiflibDecode(file);
    ASSERT_TRUE(logo.ok) << logo.error;
    ASSERT_EQ(logo.width, 320);
    ASSERT_EQ(logo.height, 58);
    std::set<int> used(logo.pixels.begin(), logo.pixels.end());
    EXPECT_EQ(used.size(), 16u) << "all 16 colours";
    // One ramp from black: the anti-aliased edges mix neighbouring levels.
    for (int i = 1; i < 16; ++i) {
        const int before = logo.colours[size_t(3 * (i - 1))] + logo.colours[size_t(3 * i - 2)] +
                           logo.colours[size_t(3 * i - 1)];
        const int now = logo.colours[size_t(3 * i)] + logo.colours[size_t(3 * i + 1)] +
                        logo.colours[size_t(3 * i + 2)];
        EXPECT_GT(now, before) << "colour " << i;
    }
    // Centred: the margins round the letters differ by at most one pixel each way.
    int left = 320, right = -1, top = 58, bottom = -1;
    for (int y = 0; y < 58; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (logo.pixels[size_t(y) * 320 + x] == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    EXPECT_LE(std::abs(left - (319 - right)), 1);
    EXPECT_LE(std::abs(top - (57 - bottom)), 1);
    EXPECT_GE(right - left, 280) << "the title spans the picture";
    EXPECT_GE(bottom - top, 40);
}

// --- the placeholder module --------------------------------------------------------------------

// The stand-in module is a well-formed module of the show's format; while data/module.lzw is
// the placeholder (its signature "QMPH"), it is exactly what the tool makes from its source.
TEST(PlaceholderModule, WellFormedAndRegenerated) {
    const std::vector<uint8_t> m = tools::BuildPlaceholderModule(Source("module_placeholder.txt"));
    ASSERT_GE(m.size(), 648u);
    const int songLength = m[0], channels = m[134], patterns = m[135];
    EXPECT_GE(songLength, 1);
    EXPECT_LE(songLength, 128);
    EXPECT_EQ(channels, 4);
    for (int i = 0; i < songLength; ++i) EXPECT_LT(m[2 + size_t(i)], patterns);
    size_t sampleBytes = 0;
    uint32_t previousEnd = 0;
    for (int n = 1; n <= 31; ++n) {
        const uint8_t* r = m.data() + 136 + (n - 1) * 16;
        const uint32_t start = r[0] | r[1] << 8 | r[2] << 16 | uint32_t(r[3]) << 24;
        const uint32_t length = r[4] | r[5] << 8;
        const uint32_t last = r[6] | r[7] << 8 | r[8] << 16 | uint32_t(r[9]) << 24;
        EXPECT_EQ(last, start + length - 1) << n;
        EXPECT_LE(r[10], 64) << n;
        EXPECT_GE(start, previousEnd + 16) << "samples rise with room after each " << n;
        previousEnd = start + length;
        sampleBytes += length;
    }
    EXPECT_EQ(m.size(), 648 + size_t(patterns) * channels * 256 + sampleBytes);

    const std::vector<uint8_t> packed = tools::EncodeHeaderlessStream(m);
    const test::GiflibPicture unpacked = test::GiflibDecodeStream(packed, m.size());
    ASSERT_TRUE(unpacked.ok) << unpacked.error;
    EXPECT_EQ(unpacked.pixels, m);

    const std::vector<uint8_t> checkedIn = DataFile("module.lzw");
    const test::Unpacked current = test::UnpackInMachine(checkedIn, {.header = false});
    ASSERT_EQ(current.exitCode, 0) << current.console;
    if (std::string(current.target.begin() + 130, current.target.begin() + 134) == "QMPH") {
        EXPECT_EQ(checkedIn, packed);
    }
}

}  // namespace
