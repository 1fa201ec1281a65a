// makefont SOURCE OUTPUT.cpp [PREVIEW.png]: rasterises the font source (data/font.txt) into the
// C++ table fontGlyphs (data/font_glyphs.cpp). The preview shows every glyph enlarged, and the
// alphabet at its real size at full strength and dimmed by one and two steps, as the parts fade
// their text.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/png.h"
#include "tools/lib/font_raster.h"

namespace {

bool WritePreview(const std::string& path, const std::vector<uint8_t>& glyphs) {
    constexpr int kZoom = 5, kPerRow = 13, kSmallZoom = 3;
    constexpr int kWidth = kPerRow * 16 * kZoom;
    constexpr int kBigHeight = 2 * 16 * kZoom;
    constexpr int kSmallRowHeight = 18 * kSmallZoom;
    constexpr int kHeight = kBigHeight + 3 * 2 * kSmallRowHeight;
    // Pixel values: 0..15 a glyph level, 16 the grid between enlarged glyphs.
    std::vector<uint8_t> pixels(kWidth * kHeight, 0);
    for (int g = 0; g < tools::kFontGlyphCount; ++g) {
        const std::vector<uint8_t> levels = tools::GlyphLevels(glyphs, g);
        const int x0 = (g % kPerRow) * 16 * kZoom, y0 = (g / kPerRow) * 16 * kZoom;
        for (int y = 0; y < 16 * kZoom; ++y) {
            for (int x = 0; x < 16 * kZoom; ++x) {
                const bool grid = x == 0 || y == 0;
                pixels[(y0 + y) * kWidth + x0 + x] =
                    grid ? 16 : levels[(y / kZoom) * 16 + x / kZoom];
            }
        }
    }
    for (int shift = 0; shift < 3; ++shift) {
        for (int line = 0; line < 2; ++line) {
            const int y0 = kBigHeight + (shift * 2 + line) * kSmallRowHeight + kSmallZoom;
            for (int i = 0; i < kPerRow; ++i) {
                const std::vector<uint8_t> levels = tools::GlyphLevels(glyphs, line * kPerRow + i);
                for (int y = 0; y < 16 * kSmallZoom; ++y) {
                    for (int x = 0; x < 16 * kSmallZoom; ++x) {
                        const int level = levels[(y / kSmallZoom) * 16 + x / kSmallZoom] >> shift;
                        // Dimmed text keeps its place in the 0..15 scale, as on the screen.
                        pixels[(y0 + y) * kWidth + (i * 16 + 4) * kSmallZoom + x] = uint8_t(level);
                    }
                }
            }
        }
    }
    std::array<uint8_t, 768> colours{};
    for (int i = 0; i < 16; ++i) {
        // Orange text on black, as the greetings show it.
        colours[3 * i] = uint8_t(i * 17);
        colours[3 * i + 1] = uint8_t(i * 12);
        colours[3 * i + 2] = uint8_t(i * 5);
    }
    colours[48] = 40, colours[49] = 40, colours[50] = 80;
    return formats::WritePng(path, kWidth, kHeight, pixels.data(), colours);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: makefont SOURCE OUTPUT.cpp [PREVIEW.png]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::stringstream source;
    source << in.rdbuf();
    std::vector<uint8_t> glyphs;
    std::string error;
    if (!tools::BuildFontGlyphs(source.str(), glyphs, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << tools::FontGlyphsSource(glyphs);
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    if (argc == 4 && !WritePreview(argv[3], glyphs)) {
        std::fprintf(stderr, "%s: cannot write the preview\n", argv[3]);
        return 1;
    }
    return 0;
}
