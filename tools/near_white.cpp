// near_white PICTURE.png...: for each screen picture the program captured (8-bit paletted PNG),
// the share of its pixels that show near-white, red, green and blue all at least 240 of 255:
// the measure of a 3D scene that has burnt out of its colours. One line per picture: the share
// in percent and the path.
#include <array>
#include <cstdio>
#include <vector>

#include "formats/png.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: near_white PICTURE.png...\n");
        return 2;
    }
    constexpr int kNearWhite = 240;
    for (int i = 1; i < argc; ++i) {
        int width = 0, height = 0;
        std::vector<uint8_t> pixels;
        std::array<uint8_t, 768> palette{};
        if (!formats::ReadPng(argv[i], width, height, pixels, palette) || pixels.empty()) {
            std::fprintf(stderr, "near_white: cannot read %s\n", argv[i]);
            return 1;
        }
        size_t white = 0;
        for (const uint8_t p : pixels) {
            white += palette[3 * p] >= kNearWhite && palette[3 * p + 1] >= kNearWhite &&
                     palette[3 * p + 2] >= kNearWhite;
        }
        std::printf("%.2f %s\n", 100.0 * double(white) / double(pixels.size()), argv[i]);
    }
    return 0;
}
