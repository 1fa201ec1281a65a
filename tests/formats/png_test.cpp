// PNG files of paletted pictures: what is written reads back the same, and what is no such
// PNG is refused.
#include "formats/png.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            ("quenmar-png-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

TEST(PngTest, APalettedPictureReadsBackAsWritten) {
    constexpr int kW = 7, kH = 3;  // rows of an odd length
    std::vector<uint8_t> pixels(kW * kH);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37);
    std::array<uint8_t, 768> palette;
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(255 - i);
    const std::string path = TempPath("round.png");
    ASSERT_TRUE(formats::WritePng(path, kW, kH, pixels.data(), palette));

    int w = 0, h = 0;
    std::vector<uint8_t> read;
    std::array<uint8_t, 768> readPalette{};
    ASSERT_TRUE(formats::ReadPng(path, w, h, read, readPalette));
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_EQ(read, pixels);
    EXPECT_EQ(readPalette, palette);
    EXPECT_EQ(formats::EncodePng(kW, kH, pixels.data(), palette).size(),
              std::filesystem::file_size(path));
    std::remove(path.c_str());
}

TEST(PngTest, WhatIsNoPalettedPngIsRefused) {
    int w, h;
    std::vector<uint8_t> pixels;
    std::array<uint8_t, 768> palette;
    EXPECT_FALSE(formats::ReadPng(TempPath("missing.png"), w, h, pixels, palette));

    const std::string path = TempPath("text.png");
    std::ofstream(path) << "not a picture";
    EXPECT_FALSE(formats::ReadPng(path, w, h, pixels, palette));

    // A good file cut short: the compressed rows are incomplete.
    std::vector<uint8_t> bytes = formats::EncodePng(4, 4, std::vector<uint8_t>(16, 1).data(), {});
    bytes.resize(bytes.size() - 20);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    EXPECT_FALSE(formats::ReadPng(path, w, h, pixels, palette));
    std::remove(path.c_str());
}

}  // namespace
