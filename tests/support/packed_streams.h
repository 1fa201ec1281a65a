#pragma once
// Fixtures of the resources tests: hand-built code streams, GIF files through giflib, and a
// decode with UnpackPicture on a fresh machine.
#include <cstdint>
#include <string>
#include <vector>

namespace test {

// Codes packed as the decoder reads them: least significant bit first, each at the width the
// decoder uses at that point (it widens after defining code 2^n - 1 and never passes 12 bits),
// cut into data sub-blocks of `subBlockBytes` and closed by the zero-length terminator.
// Returns the image data: minimum code size first.
struct CodeStream {
    int minCodeSize = 8;
    std::vector<uint16_t> codes;
    int subBlockBytes = 255;
    bool terminator = true;
    std::vector<uint8_t> Pack() const;
};

// A GIF file around image data: 320 x `height` (or `width`), a global table of 2^bpp colours.
std::vector<uint8_t> GifAround(const std::vector<uint8_t>& imageData, int bpp, int width,
                               int height, const std::vector<uint8_t>& colours, uint8_t background);

// giflib's encoder (EGif): global colour table, no extension blocks, one image.
std::vector<uint8_t> GiflibEncode(int width, int height, int bpp,
                                  const std::vector<uint8_t>& colours,
                                  const std::vector<uint8_t>& pixels, uint8_t background);

struct GiflibPicture {
    bool ok = false;
    std::string error;
    int width = 0, height = 0;
    uint8_t background = 0;
    std::vector<uint8_t> colours;  // 3 x 2^bpp, 8-bit
    std::vector<uint8_t> pixels;
};
// giflib's decoder (DGif) on a GIF file in memory.
GiflibPicture GiflibDecode(const std::vector<uint8_t>& file);
// A headerless stream decoded by giflib: wrapped as a GIF of one row of `bytes` pixels.
GiflibPicture GiflibDecodeStream(const std::vector<uint8_t>& stream, size_t bytes);

// UnpackPicture (or the reference decoder) on a fresh machine, the file in a directory of its
// own as "packed.bin"; the 64 KB target is filled with `prefill` first and guarded by 256 bytes
// either side.
struct Unpacked {
    int exitCode = -1;
    std::string console;           // what the program wrote (the run-time error report)
    std::vector<uint8_t> target;   // 65,536 bytes
    std::vector<uint8_t> palette;  // picturePalette, 768 bytes
    bool guardsIntact = false;
    size_t openFiles = 0;  // files the decoder left open
};
struct UnpackCall {
    std::string name = "packed.bin";  // the name the decoder opens
    bool header = true;
    uint32_t position = 0;
    uint16_t row = 0;
    bool reference = false;
    uint8_t prefill = 0xAA;
    uint8_t palettePrefill = 0x55;
    int times = 1;  // decodes in a row, same call
    // When set, "packed.bin" is a link to this host file instead (one whose seek or read fails).
    std::string hostFile = {};
};
Unpacked UnpackInMachine(const std::vector<uint8_t>& file, const UnpackCall& call = {});

}  // namespace test
