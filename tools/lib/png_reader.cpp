#include "tools/lib/png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tools {

namespace {

struct Source {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
    char message[200] = "";
};

void ReadBytes(png_structp png, png_bytep out, size_t length) {
    Source& s = *static_cast<Source*>(png_get_io_ptr(png));
    if (s.bytes->size() - s.at < length) png_error(png, "the file ends early");
    std::memcpy(out, s.bytes->data() + s.at, length);
    s.at += length;
}

// Far more than any artwork: larger pictures are refused before their rows are allocated.
constexpr uint32_t kLargestSide = 16384;

// libpng reports an error by a long jump back to Decode's setjmp; the message is kept for
// the exception thrown there.
void OnError(png_structp png, png_const_charp message) {
    Source& s = *static_cast<Source*>(png_get_io_ptr(png));
    std::snprintf(s.message, sizeof s.message, "%s", message);
    png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

// libpng's part: false after an error. It keeps nothing with a destructor of its own, so
// that the long jump of an error skips none: the picture and the row pointers are the caller's.
bool Decode(Source& source, PngPicture& p, std::vector<png_bytep>& rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, ReadBytes);
    png_set_user_limits(png, kLargestSide, kLargestSide);
    png_read_info(png, info);
    p.width = int(png_get_image_width(png, info));
    p.height = int(png_get_image_height(png, info));
    p.bitDepth = png_get_bit_depth(png, info);
    const int colourType = png_get_color_type(png, info);
    p.type = colourType == PNG_COLOR_TYPE_PALETTE       ? PngPicture::Type::kPalette
             : (colourType & PNG_COLOR_MASK_COLOR) != 0 ? PngPicture::Type::kColour
                                                        : PngPicture::Type::kGrey;

    int channels = 4;
    if (p.type == PngPicture::Type::kPalette) {
        png_colorp entries = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &entries, &count);
        png_bytep alpha = nullptr;
        int alphas = 0;
        png_get_tRNS(png, info, &alpha, &alphas, nullptr);
        for (int i = 0; i < count; ++i) {
            p.palette.insert(p.palette.end(), {entries[i].red, entries[i].green, entries[i].blue,
                                               uint8_t(i < alphas ? alpha[i] : 255)});
        }
        png_set_packing(png);  // 1, 2 and 4-bit indices one to a byte
        channels = 1;
    } else {
        png_set_expand(png);  // grey below 8 bits to 8, a tRNS colour to alpha
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    p.samples.resize(size_t(p.width) * p.height * channels);
    rows.resize(size_t(p.height));
    for (int y = 0; y < p.height; ++y) rows[size_t(y)] = &p.samples[size_t(y) * p.width * channels];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

PngPicture ReadPng(const std::vector<uint8_t>& file) {
    if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) {
        throw std::runtime_error("not a PNG file (it does not begin with the PNG signature)");
    }
    PngPicture p;
    Source source{&file};
    std::vector<png_bytep> rows;
    if (!Decode(source, p, rows)) {
        throw std::runtime_error(std::string("not a readable PNG file: ") + source.message);
    }
    return p;
}

}  // namespace tools
