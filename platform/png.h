#pragma once
// PNG files of the screen: 8-bit paletted pictures, written with zlib.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vga.h"

namespace pc {

// DAC components are 6 bits; the PNG palette spreads them over 0..255 as the VGA's output
// does (v << 2 | v >> 4: 0 -> 0, 63 -> 255).
inline uint8_t DacTo8Bit(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

// Encodes a paletted picture of width x height bytes; palette holds 256 RGB triples.
std::vector<uint8_t> EncodePng(int width, int height, const uint8_t* pixels,
                               const std::array<uint8_t, 768>& palette8);
bool WritePng(const std::string& path, int width, int height, const uint8_t* pixels,
              const std::array<uint8_t, 768>& palette8);

// The screen as the capture shows it: 320 x 200, and the 4:3 picture of 1600 x 1200 (each pixel
// 5 wide and 6 high).
bool WriteScreenPng(const std::string& path, const FrameSnapshot& frame);
bool WriteScaledScreenPng(const std::string& path, const FrameSnapshot& frame);

// Reads back a paletted 8-bit PNG as written above (for tests and tools).
bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& pixels,
             std::array<uint8_t, 768>& palette8);

}  // namespace pc
