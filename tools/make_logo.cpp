// make_logo SOURCE OUT.gif [OUT.png]: renders the title logo from its source (data/logo.txt)
// into the show's GIF form, and optionally a picture of it at twice the size for the docs.
#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>

#include "formats/png.h"
#include "tools/lib/logo_art.h"
#include "tools/lib/lzw_encoder.h"
#include "tools/lib/source_text.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: make_logo SOURCE OUT.gif [OUT.png]\n");
        return 2;
    }
    try {
        const tools::GifPicture logo = tools::RenderLogo(tools::ReadTextFile(argv[1]));
        tools::WriteBinaryFile(argv[2], tools::EncodeGif(logo));
        if (argc == 4) {
            std::array<uint8_t, 768> palette8{};
            std::copy(logo.colours.begin(), logo.colours.end(), palette8.begin());
            std::vector<uint8_t> big(size_t(4) * logo.pixels.size());
            const int w = logo.width * 2;
            for (int y = 0; y < logo.height * 2; ++y) {
                for (int x = 0; x < w; ++x) {
                    big[size_t(y) * w + x] = logo.pixels[size_t(y / 2) * logo.width + x / 2];
                }
            }
            if (!formats::WritePng(argv[3], w, logo.height * 2, big.data(), palette8)) {
                std::fprintf(stderr, "make_logo: cannot write %s\n", argv[3]);
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_logo: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
