#pragma once
// PNG files of 8-bit paletted pictures, written and read back with zlib: the screen captures
// of the host and the previews of the artwork tools.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace formats {

// Encodes a paletted picture of width x height bytes; palette holds 256 RGB triples.
std::vector<uint8_t> EncodePng(int width, int height, const uint8_t* pixels,
                               const std::array<uint8_t, 768>& palette8);
bool WritePng(const std::string& path, int width, int height, const uint8_t* pixels,
              const std::array<uint8_t, 768>& palette8);

// Reads back a paletted 8-bit PNG as written above (for tests and tools).
bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& pixels,
             std::array<uint8_t, 768>& palette8);

}  // namespace formats
