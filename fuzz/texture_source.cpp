// Fuzzes the texture tile's source (data/texture.txt): each input is a source text. It is
// either refused (std::runtime_error) or rendered into a 128 x 64 tile that keeps the tile's
// rules and packs into a stream the artwork import takes back unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/lib/artwork_import.h"
#include "tools/lib/texture_art.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return -1;
    std::vector<uint8_t> tile;
    try {
        tile = tools::RenderTexture(std::string(data, data + size));
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (tile.size() != size_t(tools::kTileWidth * tools::kTileHeight)) std::abort();
    try {
        std::vector<uint8_t> checked = tile;
        int rounded = 0;
        tools::CheckTile(checked, false, rounded);
        const std::vector<uint8_t> packed = tools::PackTexture(tile);
        std::vector<std::string> notes;
        if (tools::ImportTexture(packed, "tile.lzw", false, notes) != packed) {
            std::fprintf(stderr, "texture fuzzer: the packed tile does not import to itself\n");
            std::abort();
        }
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "texture fuzzer: a rendered tile off the rules: %s\n", e.what());
        std::abort();
    }
    return 0;
}
