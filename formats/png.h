#pragma once
// PNG files of 8-bit paletted pictures, written and read through libpng: the screen captures
// of the host and the previews of the artwork tools.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace formats {

// Encodes a paletted picture of width x height bytes; palette holds 256 RGB triples. Empty
// when libpng refuses the picture (a size of 0 or over its limits).
std::vector<uint8_t> EncodePng(int width, int height, const uint8_t* pixels,
                               const std::array<uint8_t, 768>& palette8);
// The encoded picture written to `path`; false when it could not be written completely.
bool WritePng(const std::string& path, int width, int height, const uint8_t* pixels,
              const std::array<uint8_t, 768>& palette8);

// Reads back an 8-bit paletted PNG without interlace (as written above); false for any other
// file. Palette entries the file does not have are black.
bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& pixels,
             std::array<uint8_t, 768>& palette8);

}  // namespace formats
