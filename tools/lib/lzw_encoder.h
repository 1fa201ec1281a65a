#pragma once
// The LZW encoder of the show's packed data, in the variable-length-code form of GIF89a: a GIF
// file for a picture, or a headerless stream (the image data alone) for any bytes.
//
// Image data as written here: the minimum code size byte; the codes, least significant bit
// first, in data sub-blocks of at most 255 bytes; the zero-length terminator. The first code is
// a clear code, and a clear code follows whenever the dictionary holds 4,095 codes, so the code
// size never passes 12 bits and the decoder's dictionary never fills up.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tools {

// Image data for `values`, each below 2^minCodeSize (minCodeSize 2..8).
std::vector<uint8_t> EncodeImageData(std::span<const uint8_t> values, int minCodeSize);

// A headerless stream of any bytes: image data with minimum code size 8, then the byte 0x3B
// (which the decoder never reads).
std::vector<uint8_t> EncodeHeaderlessStream(std::span<const uint8_t> bytes);

// A picture for a GIF file with a global colour table of 2^bitsPerPixel colours.
struct GifPicture {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 8;          // 2..8; also the minimum code size
    std::vector<uint8_t> colours;  // 3 x 2^bitsPerPixel bytes, red, green, blue, 0..255
    uint8_t background = 0;
    std::vector<uint8_t> pixels;  // width x height, row after row
};

// GIF89a: header, logical screen, global colour table, one image (no extension blocks, not
// interlaced) and the trailer 0x3B.
std::vector<uint8_t> EncodeGif(const GifPicture& picture);

}  // namespace tools
