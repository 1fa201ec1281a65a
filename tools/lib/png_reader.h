#pragma once
// PNG files read with libpng: any colour type, bit depth and interlace.
#include <cstdint>
#include <vector>

namespace tools {

struct PngPicture {
    enum class Type { kGrey, kPalette, kColour };
    int width = 0;
    int height = 0;
    Type type = Type::kGrey;  // the file's colour type (with or without alpha)
    int bitDepth = 8;         // the file's bits per sample: 1, 2, 4, 8 or 16
    // kPalette: one palette index per pixel. Otherwise red, green, blue, alpha per pixel, 8
    // bits each (grey levels scaled to 8 bits and repeated in red, green and blue; 16-bit
    // samples cut to their high byte; alpha 255 where the file has none).
    std::vector<uint8_t> samples;
    std::vector<uint8_t> palette;  // kPalette: red, green, blue, alpha of each entry
};

// Throws std::runtime_error with libpng's message when the file is no PNG or is damaged.
PngPicture ReadPng(const std::vector<uint8_t>& file);

}  // namespace tools
