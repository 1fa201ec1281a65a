// make_icon LOGO.gif SIZE OUT.png: the desktop icon, made from the logo the program carries (in
// the show's form, the background at entry 0): the title, cut to the pixels that are not
// background, centred in a square of SIZE x SIZE with a margin, its pixels 1.2 times as high as
// wide as the VGA showed them, each icon pixel the average of 4 x 4 samples, the background
// transparent. Written as an RGBA PNG through libpng.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/lib/gif_reader.h"

namespace {

constexpr double kPixelHeight = 1.2;  // a VGA pixel of 320 x 200 on a 4:3 screen
constexpr double kMargin = 0.06;      // of the side, on each side
constexpr int kSamples = 4;           // per icon pixel, across and down

struct Box {
    int x0, y0, x1, y1;  // the title's pixels, x1 and y1 past the last
};

Box TitleBox(const tools::IndexedPicture& logo) {
    Box b{logo.width, logo.height, 0, 0};
    for (int y = 0; y < logo.height; ++y) {
        for (int x = 0; x < logo.width; ++x) {
            if (logo.pixels[size_t(y * logo.width + x)] == 0) continue;
            b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x + 1),
                 std::max(b.y1, y + 1)};
        }
    }
    if (b.x1 <= b.x0) throw std::runtime_error("the logo has no pixel besides its background");
    return b;
}

std::vector<uint8_t> Icon(const tools::IndexedPicture& logo, int side) {
    const Box box = TitleBox(logo);
    const double width = box.x1 - box.x0, height = (box.y1 - box.y0) * kPixelHeight;
    const double scale = side * (1 - 2 * kMargin) / std::max(width, height);
    const double left = (side - width * scale) / 2, top = (side - height * scale) / 2;
    std::vector<uint8_t> rgba(size_t(side) * size_t(side) * 4, 0);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            int sum[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double ix = (x + (sx + 0.5) / kSamples - left) / scale;
                    const double iy = (y + (sy + 0.5) / kSamples - top) / scale / kPixelHeight;
                    if (ix < 0 || iy < 0 || ix >= width || iy >= box.y1 - box.y0) continue;
                    const int px = box.x0 + int(ix), py = box.y0 + int(iy);
                    const int entry = logo.pixels[size_t(py * logo.width + px)];
                    if (entry == 0 || entry >= logo.Entries()) continue;
                    for (int c = 0; c < 3; ++c) sum[c] += logo.colours[size_t(3 * entry + c)];
                    sum[3] += 1;
                }
            }
            uint8_t* out = &rgba[(size_t(y) * size_t(side) + size_t(x)) * 4];
            if (sum[3] == 0) continue;
            // Colours averaged over the covered samples, coverage as the alpha.
            for (int c = 0; c < 3; ++c) out[c] = uint8_t(sum[c] / sum[3]);
            out[3] = uint8_t(255 * sum[3] / (kSamples * kSamples));
        }
    }
    return rgba;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_icon LOGO.gif SIZE OUT.png\n");
        return 2;
    }
    const int side = std::atoi(argv[2]);
    if (side < 16 || side > 1024) {
        std::fprintf(stderr, "make_icon: SIZE is from 16 to 1024, not %s\n", argv[2]);
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) throw std::runtime_error("cannot read the file");
        const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
        const std::vector<uint8_t> rgba = Icon(tools::ReadGif(file), side);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = png_uint_32(side);
        image.height = png_uint_32(side);
        image.format = PNG_FORMAT_RGBA;
        if (!png_image_write_to_file(&image, argv[3], 0, rgba.data(), 0, nullptr)) {
            std::fprintf(stderr, "make_icon: cannot write %s: %s\n", argv[3], image.message);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_icon: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
