#pragma once
// Files for the import tests, written at test time by the programs people make artwork with:
// ImageMagick's convert, Pillow (Python) and giflib's own encoder, in a folder of the build
// tree for each test.
#include <cstdint>
#include <string>
#include <vector>

namespace test {

class MadeFiles {
  public:
    // build/tools-tests/<suite>.<test>, emptied first.
    MadeFiles();
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // Runs a shell command in the folder; false (and a test failure with its output) when it
    // fails.
    bool Run(const std::string& command) const;
    // A Python program run with Pillow at hand.
    bool Python(const std::string& program) const;
    std::vector<uint8_t> Read(const std::string& name) const;
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

  private:
    std::string dir_;
};

// A picture as red, green, blue bytes per pixel, as ImageMagick decodes the file (transparent
// pixels with the colour their table gives them).
std::vector<uint8_t> RgbOf(const MadeFiles& files, const std::string& name);

// What giflib's encoder writes: one image with the extension blocks a GIF89a may carry before
// it (a graphic control extension, a comment, an application block), its colours in a local
// table only, interlaced; the minimum code size is that of the table (2 for 4 colours).
struct GiflibFile {
    int width = 320, height = 58;
    std::vector<uint8_t> colours;  // 3 x 2^n
    std::vector<uint8_t> pixels;
    int transparent = -1;
};
std::vector<uint8_t> WriteWithGiflib(const GiflibFile& file);

// giflib's decoder on a GIF in memory: its global table and pixels; false when it fails.
bool DecodeWithGiflib(const std::vector<uint8_t>& file, std::vector<uint8_t>& colours,
                      std::vector<uint8_t>& pixels, int& width, int& height);

}  // namespace test
