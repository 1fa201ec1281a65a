// make_texture SOURCE OUT.lzw [OUT.png]: renders the texture tile from its source
// (data/texture.txt) and packs it as the show's headerless stream; optionally a picture for the
// docs: the relief square and the scales each repeated 3 x 3, heights as grey levels.
#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>

#include "formats/png.h"
#include "tools/lib/source_text.h"
#include "tools/lib/texture_art.h"

namespace {

bool WriteTiledPng(const char* path, const std::vector<uint8_t>& tile) {
    constexpr int kGap = 8;
    const int reliefW = 3 * tools::kReliefSize, objectW = 3 * tools::kObjectWidth;
    const int w = reliefW + kGap + objectW, h = 3 * tools::kReliefSize;
    std::vector<uint8_t> pixels(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < reliefW; ++x) {
            pixels[size_t(y) * w + x] =
                tile[size_t(y % tools::kReliefSize) * tools::kTileWidth + x % tools::kReliefSize];
        }
        if (y >= 3 * tools::kObjectHeight) continue;
        for (int x = 0; x < objectW; ++x) {
            pixels[size_t(y) * w + reliefW + kGap + x] =
                tile[size_t(y % tools::kObjectHeight) * tools::kTileWidth + tools::kObjectLeft +
                     x % tools::kObjectWidth];
        }
    }
    std::array<uint8_t, 768> grey{};
    for (int v = 0; v < 256; ++v) {
        const uint8_t g = uint8_t(std::min(255, v * 255 / 195));
        grey[3 * v] = grey[3 * v + 1] = grey[3 * v + 2] = g;
    }
    return formats::WritePng(path, w, h, pixels.data(), grey);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: make_texture SOURCE OUT.lzw [OUT.png]\n");
        return 2;
    }
    try {
        const std::vector<uint8_t> tile = tools::RenderTexture(tools::ReadTextFile(argv[1]));
        tools::WriteBinaryFile(argv[2], tools::PackTexture(tile));
        if (argc == 4 && !WriteTiledPng(argv[3], tile)) {
            std::fprintf(stderr, "make_texture: cannot write %s\n", argv[3]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_texture: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
