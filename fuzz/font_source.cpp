// Fuzzes the font's source (data/font.txt): each input is a source text. It is either refused
// with a message naming the line or rasterised into 26 glyphs of the font writer's format, every
// level 0 or 3..15.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/lib/font_raster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return -1;
    std::vector<uint8_t> glyphs;
    std::string error;
    if (!tools::BuildFontGlyphs(std::string(data, data + size), glyphs, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (glyphs.size() != size_t(tools::kFontGlyphCount * tools::kFontGlyphBytes)) std::abort();
    for (int g = 0; g < tools::kFontGlyphCount; ++g) {
        for (const uint8_t level : tools::GlyphLevels(glyphs, g)) {
            if (level == 1 || level == 2 || level > 15) {
                std::fprintf(stderr, "font fuzzer: glyph %d has level %d\n", g, level);
                std::abort();
            }
        }
    }
    return 0;
}
