// The texture tile from grey and palette PNGs as ImageMagick and Pillow write them becomes the
// show's packed stream (64 rows of 320 bytes, the tile in columns 0..127); a value off the
// tile's rules is refused with the pixel and the rule, or rounded when asked; and every file
// that is no tile is refused.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/tools/made_files.h"
#include "tools/lib/artwork_import.h"
#include "tools/lib/lzw_encoder.h"
#include "tools/lib/module_format.h"
#include "tools/lib/source_text.h"

namespace {

constexpr int kW = 128, kH = 64;

// Columns 64..123 and rows 0..39, the upper bounds exclusive: (123, 39) is inside, (124, 39) and
// (123, 40) are not.
bool InObjectArea(int x, int y) {
    return x >= 64 && x < 124 && y < 40;
}

// A tile of every kind of value the rules allow: 0, the 4k + 3 up to 195, and up to 191 in
// the 3D objects' area.
std::vector<uint8_t> LawfulTile() {
    std::vector<uint8_t> tile(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // The modulus sets the ceiling: k reaches 47 in the objects' area, giving 4 * 47 + 3 =
            // 191, and 48 elsewhere, giving 195. k = 0 gives 0 and not 3, since 3 is no lawful
            // texel. At (1, 0), k is 7 and the texel 31.
            const int k = (x * 7 + y * 3) % (InObjectArea(x, y) ? 48 : 49);
            tile[size_t(y) * kW + x] = uint8_t(k == 0 ? 0 : 4 * k + 3);
        }
    }
    return tile;
}

// A failed unpacking is recorded without stopping; the caller's check of the row count then ends
// the comparison.
std::vector<uint8_t> Unpacked(const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> rows;
    std::string error;
    EXPECT_TRUE(tools::UnpackHeaderlessStream(stream, rows, error)) << error;
    return rows;
}

// The show's stream of `tile`: minimum code size 8, 64 rows of 320 with the tile on the left.
void ExpectStreamOf(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& tile,
                    const std::string& what) {
    // Stops here on an empty stream, because front() and back() below need at least one byte. The
    // assertion leaves only this helper, so a caller's loop goes on to its next picture.
    ASSERT_FALSE(stream.empty()) << what;
    EXPECT_EQ(stream.front(), 8) << what;
    EXPECT_EQ(stream.back(), 0x3B) << what;
    const std::vector<uint8_t> rows = Unpacked(stream);
    ASSERT_EQ(rows.size(), 320u * kH) << what;
    // Starts as all zeros, so the comparison also proves that columns 128..319 of each row are 0.
    std::vector<uint8_t> expected(320u * kH, 0);
    for (int y = 0; y < kH; ++y) {
        std::copy_n(tile.begin() + y * kW, kW, expected.begin() + y * 320);
    }
    EXPECT_EQ(rows, expected) << what;
}

// Pillow writes `tile` as a grey ('L') or palette ('P', with colours that are no greys) PNG.
std::string PillowTile(const std::vector<uint8_t>& tile, const char* mode, const char* name) {
    std::string values;
    // Python accepts the comma left after the last value.
    for (uint8_t v : tile) values += std::to_string(v) + ",";
    return std::string("from PIL import Image\n") + "im = Image.new('" + mode +
           "', (128, 64))\n"
           "im.putdata([" +
           values +
           "])\n"
           "if im.mode == 'P': im.putpalette([(i * 37 + c * 91) % 256 for i in range(256) for c "
           "in range(3)])\n"
           "im.save('" +
           name + "')\n";
}

// Drops the notes and lets the importer's exception through, which the refusal tests catch.
std::vector<uint8_t> Convert(const test::MadeFiles& files, const std::string& name,
                             bool round = false) {
    std::vector<std::string> notes;
    return tools::ImportTexture(files.Read(name), name, round, notes);
}

TEST(TextureImport, GreyAndPalettePngsFromImageMagickAndPillow) {
    test::MadeFiles files;
    const std::vector<uint8_t> tile = LawfulTile();
    // The raw file has no header, so the convert command has to state the size and depth itself.
    files.Write("tile.gray", tile);
    ASSERT_TRUE(files.Run("convert -size 128x64 -depth 8 gray:tile.gray magick.png"));
    ASSERT_TRUE(files.Python(PillowTile(tile, "L", "grey.png")));
    ASSERT_TRUE(files.Python(PillowTile(tile, "P", "palette.png")));
    // The PNG colour type (byte 25): 0 grey, 3 palette.
    EXPECT_EQ(files.Read("magick.png")[25], 0);
    // These checks make sure each tool wrote the kind of PNG meant; otherwise the palette case
    // could pass without a palette picture. In the palette one, entry 1 has the colour (37, 128,
    // 219), so only reading the indices gives the tile back.
    EXPECT_EQ(files.Read("grey.png")[25], 0);
    EXPECT_EQ(files.Read("palette.png")[25], 3);
    for (const char* name : {"magick.png", "grey.png", "palette.png"}) {
        ExpectStreamOf(Convert(files, name), tile, name);
    }
}

TEST(TextureImport, RoundingTakesTheNearestValueOnlyWhenAsked) {
    test::MadeFiles files;
    // `expected` is copied from the tile before either is changed, so the two differ only at the
    // points listed below.
    std::vector<uint8_t> tile = LawfulTile(), expected = tile;
    // (x, y, value, rounded): ties go down, the 3D objects' area stops at 191.
    const int changes[][4] = {{0, 0, 2, 0},      {1, 0, 4, 7},        {2, 0, 5, 7},
                              {3, 0, 9, 7},      {4, 0, 10, 11},      {5, 0, 200, 195},
                              {64, 0, 195, 191}, {123, 39, 255, 191}, {124, 39, 255, 195}};
    // 4 goes up because 3 is not allowed: 7 is 3 away and 0 is 4 away. 9 lies 2 from both 7 and 11
    // and goes down to 7. The two 255s sit on either side of the area's right edge, so one becomes
    // 191 and the other 195.
    for (const auto& c : changes) {
        tile[size_t(c[1]) * kW + c[0]] = uint8_t(c[2]);
        expected[size_t(c[1]) * kW + c[0]] = uint8_t(c[3]);
    }
    ASSERT_TRUE(files.Python(PillowTile(tile, "L", "rough.png")));
    std::vector<std::string> notes;
    ExpectStreamOf(tools::ImportTexture(files.Read("rough.png"), "rough.png", true, notes),
                   expected, "rounded");
    // All nine values written above break a rule and the rest of the tile is lawful, so the count
    // is exact.
    EXPECT_EQ(notes, std::vector<std::string>{"9 texels rounded to the nearest values the tile "
                                              "takes"});
    // Without rounding, the same picture must be refused, naming the first bad pixel in row order
    // and the total.
    try {
        Convert(files, "rough.png");
        ADD_FAILURE() << "taken without rounding";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "pixel (0, 0) is 2: a texel is 0 or 4k + 3 (7, 11, .. 195) (9 texels break the "
                  "rules in all); the option to round them to the nearest values the tile takes: "
                  "--round, in the build QUENMAR_TEXTURE_ROUND=ON");
    }
}

TEST(TextureImport, RefusesWhatIsNoTile) {
    test::MadeFiles files;
    std::vector<uint8_t> eight = LawfulTile(), object = LawfulTile();
    eight[3 * kW + 10] = 8;
    // 195 is lawful elsewhere in the tile, so only the position, column 70 of row 5, makes it
    // wrong.
    object[5 * kW + 70] = 195;
    ASSERT_TRUE(files.Python(PillowTile(eight, "L", "eight.png")));
    ASSERT_TRUE(files.Python(PillowTile(object, "P", "object.png")));
    // The commands are chained, so a failure in one fails the assertion before any case runs.
    // picture.lzw is a real PNG under a stream's name, and tile.bmp is empty, to be refused for
    // its extension.
    ASSERT_TRUE(
        files.Run("convert -size 320x64 xc:black wide.png && "
                  "convert -size 128x64 xc:red PNG24:colour.png && "
                  "convert -size 128x64 gradient: -depth 16 deep.png && "
                  "cp wide.png picture.lzw && head -c 3000 /dev/urandom > noise.png && "
                  "head -c 3000 /dev/urandom > noise.lzw && touch tile.bmp"));
    std::vector<uint8_t> wideStream(320u * kH, 0);
    // Row 1, column 200. 7 is a lawful texel value, so the refusal can only come from the column.
    wideStream[320 + 200] = 7;
    files.Write("wide.lzw", tools::EncodeHeaderlessStream(wideStream));
    // A genuine packed stream that unpacks, but not to the texture's 20,480 bytes.
    files.Write("module.lzw", tools::ReadBinaryFile(test::SourcePath("data/module.lzw")));

    // Each rule is a fragment of the expected message. The semicolon closing the first two follows
    // the rule directly: with a single bad texel, no total stands between them, unlike the
    // nine-texel message above.
    const struct {
        const char* name;
        const char* rule;
    } cases[] = {
        {"eight.png", "pixel (10, 3) is 8: a texel is 0 or 4k + 3 (7, 11, .. 195);"},
        {"object.png",
         "pixel (70, 5) is 195: the 3D objects' area (columns 64..123, rows 0..39) takes at "
         "most 191;"},
        {"wide.png", "the picture is 320 x 64 pixels: the texture tile is 128 x 64"},
        {"colour.png",
         "a colour PNG: the tile's values are the levels of a grey PNG or the "
         "indices of a palette PNG"},
        {"deep.png", "a 16-bit grey PNG: the tile's values are 8-bit"},
        {"picture.lzw", "its name ends in .lzw but it is a PNG picture, not a packed stream"},
        {"noise.png", "its name ends in .png but it is not a PNG picture"},
        {"noise.lzw", "no packed stream: "},
        {"wide.lzw", "pixel (200, 1) is 7: the stream's columns 128..319 are 0"},
        {"module.lzw", "bytes: the texture stream is 64 rows of 320 (20,480)"},
        {"tile.bmp", "the texture is a .png picture or a .lzw stream"},
    };
    for (const auto& c : cases) {
        // The try is inside the loop, so a file that is wrongly taken is reported and the
        // remaining cases still run.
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
