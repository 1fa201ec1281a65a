// The build's default artwork converts to itself, byte for byte, so that the default build is
// the program it was before the conversion; and import_artwork's messages name the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/tools/made_files.h"
#include "tools/lib/artwork_import.h"
#include "tools/lib/source_text.h"

namespace {

std::vector<uint8_t> DataFile(const std::string& name) {
    return tools::ReadBinaryFile(test::SourcePath("data/" + name));
}

TEST(ArtworkFiles, OurOwnConvertToThemselves) {
    std::vector<std::string> warnings, notes;
    EXPECT_EQ(tools::ImportLogo(DataFile("logo.gif"), "logo.gif"), DataFile("logo.gif"));
    EXPECT_EQ(tools::ImportTexture(DataFile("texture.lzw"), "texture.lzw", false, notes),
              DataFile("texture.lzw"));
    EXPECT_EQ(tools::ImportModule(DataFile("module.lzw"), "module.lzw", warnings, notes),
              DataFile("module.lzw"));
    EXPECT_TRUE(warnings.empty() && notes.empty());
}

TEST(ArtworkFiles, MessagesNameTheFileAndNoRefusedFileIsWritten) {
    test::MadeFiles files;
    const std::string out = files.Path("out.bin");
    std::ostringstream messages;
    files.Write("old.bin", {1, 2, 3});
    std::filesystem::copy_file(files.Path("old.bin"), out);

    // The texture stream given as the module: refused, the old output removed.
    const std::string texture = test::SourcePath("data/texture.lzw");
    EXPECT_FALSE(tools::ImportArtworkFile("module", texture, out, false, messages));
    // Which rule the texture's bytes break first depends on the texture: any one, named.
    EXPECT_EQ(messages.str().rfind("import_artwork: " + texture +
                                       ": refused as the module: the packed stream holds 20480 "
                                       "bytes, no module in the show's format: ",
                                   0),
              0u)
        << messages.str();
    EXPECT_NE(messages.str().find(" at byte "), std::string::npos) << messages.str();
    EXPECT_FALSE(std::filesystem::exists(out));

    messages.str("");
    EXPECT_FALSE(tools::ImportArtworkFile("logo", files.Path("missing.gif"), out, false, messages));
    EXPECT_EQ(messages.str().rfind("import_artwork: " + files.Path("missing.gif") +
                                       ": refused as the logo: cannot be read: ",
                                   0),
              0u)
        << messages.str();

    // A module with a command the show does not play: written, with the warning.
    ASSERT_TRUE(
        files.Python("import struct\n"
                     "head = bytearray(1084)\n"
                     "head[20 + 22:20 + 26] = struct.pack('>HBB', 4, 0, 64)\n"
                     "head[20 + 28:20 + 30] = struct.pack('>H', 1)\n"
                     "head[950] = 1\n"
                     "head[1080:1084] = b'M.K.'\n"
                     "pattern = bytearray(1024)\n"
                     "pattern[16 * 3 + 4:16 * 3 + 8] = bytes([0x01, 0xAC, 0x10, 0x37])\n"
                     "open('arpeggio.mod', 'wb').write(head + pattern + bytes(8))\n"));
    messages.str("");
    EXPECT_TRUE(
        tools::ImportArtworkFile("module", files.Path("arpeggio.mod"), out, false, messages));
    EXPECT_EQ(messages.str(), "import_artwork: " + files.Path("arpeggio.mod") +
                                  ": warning: pattern 0 row 3 channel 2: 037 (arpeggio) is not "
                                  "played by the show: kept, the player ignores it\n");
    EXPECT_TRUE(std::filesystem::exists(out));
}

}  // namespace
