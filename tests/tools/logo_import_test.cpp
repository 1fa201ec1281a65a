// The logo from files as ImageMagick, Pillow and giflib write them (extension blocks before the
// image, interlace, minimum code sizes 2 and 8, tables larger than the colours used, local
// tables, transparency, PNG of every colour type) becomes the show's GIF with every pixel's
// colour kept and the background as colour 0; and every file the show cannot take is refused
// with the rule.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/tools/made_files.h"
#include "tools/lib/artwork_import.h"

namespace {

constexpr int kW = 320, kH = 58;

// What a GIF file says of itself before its image data.
struct GifFacts {
    bool control = false, comment = false, application = false;  // extension blocks
    bool interlaced = false, localTable = false;
    int tableSize = 0;  // entries of the table the image uses
    int codeSize = 0;   // LZW minimum code size
    int background = 0;
};

GifFacts FactsOf(const std::vector<uint8_t>& f) {
    GifFacts facts;
    size_t at = 13;
    if (f[10] & 0x80) {
        facts.tableSize = 2 << (f[10] & 7);
        at += 3 * size_t(facts.tableSize);
    }
    facts.background = f[11];
    while (at < f.size() && f[at] == 0x21) {  // extension blocks, each a list of sub-blocks
        facts.control |= f[at + 1] == 0xF9;
        facts.comment |= f[at + 1] == 0xFE;
        facts.application |= f[at + 1] == 0xFF;
        at += 2;
        while (f[at] != 0) at += f[at] + 1u;
        ++at;
    }
    EXPECT_EQ(f[at], 0x2C) << "image separator";
    const uint8_t packed = f[at + 9];
    facts.interlaced = (packed & 0x40) != 0;
    at += 10;
    if (packed & 0x80) {
        facts.localTable = true;
        facts.tableSize = 2 << (packed & 7);
        at += 3 * size_t(facts.tableSize);
    }
    facts.codeSize = f[at];
    return facts;
}

// The form the show's decoder reads, and each pixel's colour as `rgb` has it, with
// `background` as colour 0.
void ExpectShowLogo(const std::vector<uint8_t>& gif, const std::vector<uint8_t>& rgb,
                    const std::vector<uint8_t>& background, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_GT(gif.size(), 72u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
    EXPECT_EQ(std::vector<uint8_t>(gif.begin() + 6, gif.begin() + 10),
              (std::vector<uint8_t>{0x40, 0x01, 58, 0}));
    EXPECT_EQ(gif[10] & 0x87, 0x83) << "a global table of 16 colours";
    EXPECT_EQ(gif[11], 0) << "background index";
    EXPECT_EQ(gif[13 + 48], 0x2C) << "the image straight after the table";
    EXPECT_EQ(std::vector<uint8_t>(gif.begin() + 62, gif.begin() + 71),
              (std::vector<uint8_t>{0, 0, 0, 0, 0x40, 0x01, 58, 0, 0}))
        << "320 x 58 at (0, 0), no local table, not interlaced";
    EXPECT_EQ(gif[71], 4) << "minimum code size";
    EXPECT_EQ(gif.back(), 0x3B);

    std::vector<uint8_t> colours, pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(test::DecodeWithGiflib(gif, colours, pixels, w, h));
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    ASSERT_EQ(colours.size(), 48u);
    EXPECT_EQ(std::vector<uint8_t>(colours.begin(), colours.begin() + 3), background);
    ASSERT_EQ(rgb.size(), size_t(3) * kW * kH);
    int wrong = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        ASSERT_LT(pixels[i], 16);
        for (int c = 0; c < 3; ++c) wrong += colours[3 * pixels[i] + c] != rgb[3 * i + c];
    }
    EXPECT_EQ(wrong, 0) << "colour components that differ from the file's";
}

// A logo in 16 colours as index pictures: entry 0 round the edge (the background), entries
// 1..15 as stripes, entry 5 also in a block at the middle.
std::vector<uint8_t> StripeIndices() {
    std::vector<uint8_t> p(size_t(kW) * kH, 0);
    for (int y = 8; y < 50; ++y) {
        for (int x = 16; x < 16 + 15 * 19; ++x) {
            if ((x - 16) % 19 < 16) p[size_t(y) * kW + x] = uint8_t(1 + (x - 16) / 19);
        }
    }
    for (int y = 24; y < 34; ++y) {
        for (int x = 150; x < 170; ++x) p[size_t(y) * kW + x] = 5;
    }
    return p;
}
const std::vector<uint8_t> kStripeColours = {
    0x10, 0x18, 0x28, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF,
    0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0xC0, 0x40, 0x00, 0x40, 0xC0, 0x00, 0x00, 0x40,
    0xC0, 0xFF, 0xFF, 0xFF, 0x80, 0x40, 0x80, 0x40, 0x80, 0x40, 0x20, 0x20, 0x20, 0xE0, 0xA0, 0x60};
const std::vector<uint8_t> kBackground = {0x10, 0x18, 0x28};

std::vector<uint8_t> RgbOfIndices(const std::vector<uint8_t>& indices,
                                  const std::vector<uint8_t>& colours) {
    std::vector<uint8_t> rgb;
    for (uint8_t i : indices)
        rgb.insert(rgb.end(), colours.begin() + 3 * i, colours.begin() + 3 * i + 3);
    return rgb;
}

// The stripes drawn by ImageMagick: a background with 15 rectangles on it.
std::string ImageMagickStripes() {
    std::string draw = "convert -size 320x58 xc:'#101828' +antialias";
    for (int i = 0; i < 15; ++i) {
        char colour[16];
        std::snprintf(colour, sizeof colour, "#%02X%02X%02X", kStripeColours[3 * i + 3],
                      kStripeColours[3 * i + 4], kStripeColours[3 * i + 5]);
        draw += std::string(" -fill '") + colour + "' -draw 'rectangle " +
                std::to_string(16 + 19 * i) + ",8 " + std::to_string(31 + 19 * i) + ",49'";
    }
    return draw + " -fill '#FF00FF' -draw 'rectangle 150,24 169,33'";
}

// The stripes for Pillow: a palette picture of `entries` entries (the first 16 the stripes'
// colours, the rest grey), written with everything Pillow gives by default.
std::string PillowStripes(int entries) {
    std::string palette;
    for (int i = 0; i < 3 * entries; ++i) {
        palette += std::to_string(i < 48 ? kStripeColours[size_t(i)] : (i / 3) % 256) + ",";
    }
    return "from PIL import Image\n"
           "im = Image.new('P', (320, 58), 0)\n"
           "im.putpalette([" +
           palette +
           "])\n"
           "px = im.load()\n"
           "for y in range(8, 50):\n"
           "    for x in range(16, 16 + 15 * 19):\n"
           "        if (x - 16) % 19 < 16: px[x, y] = 1 + (x - 16) // 19\n"
           "for y in range(24, 34):\n"
           "    for x in range(150, 170): px[x, y] = 5\n";
}

std::vector<uint8_t> Convert(const test::MadeFiles& files, const std::string& name) {
    return tools::ImportLogo(files.Read(name), name);
}

TEST(LogoImport, ImageMagickGifsWithExtensionBlocksInterlaceAndComments) {
    test::MadeFiles files;
    ASSERT_TRUE(files.Run(ImageMagickStripes() + " plain.gif"));
    ASSERT_TRUE(
        files.Run("convert plain.gif -interlace GIF -set comment 'made for the show' "
                  "interlaced.gif"));
    const GifFacts plain = FactsOf(files.Read("plain.gif"));
    EXPECT_TRUE(plain.control) << "ImageMagick puts a graphic control extension first";
    const GifFacts interlaced = FactsOf(files.Read("interlaced.gif"));
    EXPECT_TRUE(interlaced.interlaced && interlaced.comment);
    // ImageMagick's background index names white, one of the stripes, not the edge's colour.
    const std::vector<uint8_t> file = files.Read("plain.gif");
    const size_t white = size_t(plain.background);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 13 + 3 * white, file.begin() + 16 + 3 * white),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
    for (const char* name : {"plain.gif", "interlaced.gif"}) {
        ExpectShowLogo(Convert(files, name), test::RgbOf(files, name), kBackground, name);
    }
}

TEST(LogoImport, PillowGifWithMinimumCodeSize8AndA256ColourTable) {
    test::MadeFiles files;
    // Background index 3 (a stripe's colour): it is not the background.
    ASSERT_TRUE(
        files.Python(PillowStripes(256) + "im.save('pillow.gif', optimize=False, background=3)\n"));
    const GifFacts facts = FactsOf(files.Read("pillow.gif"));
    EXPECT_EQ(facts.codeSize, 8);
    EXPECT_EQ(facts.tableSize, 256);
    EXPECT_TRUE(facts.interlaced);
    EXPECT_EQ(facts.background, 3);
    ExpectShowLogo(Convert(files, "pillow.gif"), RgbOfIndices(StripeIndices(), kStripeColours),
                   kBackground, "pillow.gif");
}

TEST(LogoImport, GiflibGifsWithLocalTablesOfCodeSize2And8AndTransparency) {
    test::MadeFiles files;
    // Four colours: code size 2. The transparent entry 3 fills the middle block, which
    // becomes background.
    test::GiflibFile small;
    small.colours = {0x10, 0x18, 0x28, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x99, 0x99, 0x99};
    small.pixels = StripeIndices();
    for (uint8_t& p : small.pixels) p = uint8_t(p == 5 ? 3 : p % 3);
    small.transparent = 3;
    files.Write("small.gif", test::WriteWithGiflib(small));
    std::vector<uint8_t> expected = small.pixels;
    for (uint8_t& p : expected) p = p == 3 ? 0 : p;
    // 256 entries, 16 of them used: code size 8.
    test::GiflibFile large;
    large.colours = kStripeColours;
    large.colours.resize(3 * 256, 0x77);
    large.pixels = StripeIndices();
    files.Write("large.gif", test::WriteWithGiflib(large));

    const struct {
        const char* name;
        int codeSize, tableSize;
        std::vector<uint8_t> rgb;
    } cases[] = {
        {"small.gif", 2, 4, RgbOfIndices(expected, small.colours)},
        {"large.gif", 8, 256, RgbOfIndices(large.pixels, large.colours)},
    };
    for (const auto& c : cases) {
        const GifFacts facts = FactsOf(files.Read(c.name));
        EXPECT_TRUE(facts.control && facts.comment && facts.application && facts.interlaced &&
                    facts.localTable)
            << c.name;
        EXPECT_EQ(facts.codeSize, c.codeSize) << c.name;
        EXPECT_EQ(facts.tableSize, c.tableSize) << c.name;
        ExpectShowLogo(Convert(files, c.name), c.rgb, kBackground, c.name);
    }
}

TEST(LogoImport, PngsOfPaletteAndColourWithTransparency) {
    test::MadeFiles files;
    ASSERT_TRUE(files.Run(ImageMagickStripes() + " PNG8:palette.png"));
    ASSERT_TRUE(files.Run(ImageMagickStripes() + " -interlace PNG PNG24:colour.png"));
    ASSERT_TRUE(files.Python(PillowStripes(16) + "im.save('pillow-palette.png')\n"));
    // A colour picture whose middle block is a hole, and one whose surround is transparent:
    // the hole is background, and a transparent surround is a black one.
    ASSERT_TRUE(files.Python(PillowStripes(16) +
                             "rgba = im.convert('RGBA')\n"
                             "px = rgba.load()\n"
                             "for y in range(24, 34):\n"
                             "    for x in range(150, 170): px[x, y] = (255, 255, 255, 0)\n"
                             "rgba.save('hole.png')\n"
                             "for y in range(58):\n"
                             "    for x in range(320):\n"
                             "        if px[x, y][:3] == (16, 24, 40): px[x, y] = (9, 9, 9, 0)\n"
                             "rgba.save('surround.png')\n"));
    // The middle block (entry 5) is a hole in both.
    std::vector<uint8_t> hole = StripeIndices();
    for (size_t i = 0; i < hole.size(); ++i) {
        const int x = int(i % kW), y = int(i / kW);
        if (x >= 150 && x < 170 && y >= 24 && y < 34) hole[i] = 0;
    }
    std::vector<uint8_t> blackBackground = kStripeColours;
    blackBackground[0] = blackBackground[1] = blackBackground[2] = 0;
    for (const char* name : {"palette.png", "colour.png", "pillow-palette.png"}) {
        ExpectShowLogo(Convert(files, name), test::RgbOf(files, name), kBackground, name);
    }
    ExpectShowLogo(Convert(files, "hole.png"), RgbOfIndices(hole, kStripeColours), kBackground,
                   "hole.png");
    ExpectShowLogo(Convert(files, "surround.png"), RgbOfIndices(hole, blackBackground), {0, 0, 0},
                   "surround.png");
}

TEST(LogoImport, RefusesWhatTheShowCannotShow) {
    test::MadeFiles files;
    ASSERT_TRUE(
        files.Run(ImageMagickStripes() + " PNG8:picture.png && cp picture.png renamed.gif"));
    ASSERT_TRUE(files.Run("convert -size 320x100 xc:navy tall.gif"));
    ASSERT_TRUE(files.Run("convert -size 320x58 xc:gray +noise Random -colors 256 noisy.gif"));
    ASSERT_TRUE(files.Run("convert -size 320x58 xc:navy -size 320x58 xc:red -loop 0 two.gif"));
    ASSERT_TRUE(
        files.Run("convert -size 320x40 xc:navy -background navy -extent 320x40 "
                  "-page 320x58+0+10 offset.gif"));
    ASSERT_TRUE(
        files.Python("from PIL import Image\n"
                     "Image.new('RGBA', (320, 58), (200, 0, 0, 128)).save('glass.png')\n"));
    std::vector<uint8_t> cut = files.Read("tall.gif");
    cut.resize(100);
    files.Write("cut.gif", cut);
    files.Write("logo.bmp", {'B', 'M', 0, 0});

    const struct {
        const char* name;
        const char* rule;
    } cases[] = {
        {"renamed.gif", "its name ends in .gif but it is a PNG picture, not a GIF picture"},
        {"tall.gif", "the picture is 320 x 100 pixels: the logo is 320 x 58"},
        {"noisy.gif", "colours (its background included): the logo has at most 16"},
        {"two.gif", "the GIF holds 2 images: a picture here is one image"},
        {"offset.gif", "does not fill the GIF's 320 x 58 screen"},
        {"glass.png", "pixel (0, 0) is partly transparent (alpha 128)"},
        {"cut.gif", "not a readable GIF file"},
        {"logo.bmp", "the logo is a .gif or .png picture"},
    };
    for (const auto& c : cases) {
        try {
            Convert(files, c.name);
            ADD_FAILURE() << c.name << " was taken";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.rule), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

}  // namespace
