#include "formats/png.h"

#include <png.h>

#include <cstdio>

namespace formats {

namespace {

// libpng reports an error by a long jump back to the setjmp of the call that began the work;
// nothing with a destructor may live between the two, so the buffers are the caller's.
void OnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

void Append(png_structp png, png_bytep data, size_t length) {
    auto& out = *static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out.insert(out.end(), data, data + length);
}
void NoFlush(png_structp) {}

bool Encode(int width, int height, const uint8_t* pixels, const std::array<uint8_t, 768>& palette8,
            std::vector<png_bytep>& rows, std::vector<uint8_t>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, Append, NoFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (size_t i = 0; i < 256; ++i) {
        colours[i] = {palette8[3 * i], palette8[3 * i + 1], palette8[3 * i + 2]};
    }
    png_set_PLTE(png, info, colours, 256);
    // Rows of palette indices gain nothing from the prediction filters; zlib's middle level is
    // small and quick enough for a file per retrace.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 6);
    for (int y = 0; y < height; ++y) {
        rows[size_t(y)] = const_cast<png_bytep>(pixels + size_t(y) * size_t(width));
    }
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool Decode(FILE* file, int& width, int& height, std::vector<uint8_t>& pixels,
            std::array<uint8_t, 768>& palette8, std::vector<png_bytep>& rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE ||
        png_get_bit_depth(png, info) != 8 ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    width = int(png_get_image_width(png, info));
    height = int(png_get_image_height(png, info));
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &entries, &count);
    palette8.fill(0);
    for (size_t i = 0; i < size_t(count) && i < 256; ++i) {
        palette8[3 * i] = entries[i].red;
        palette8[3 * i + 1] = entries[i].green;
        palette8[3 * i + 2] = entries[i].blue;
    }
    pixels.assign(size_t(width) * size_t(height), 0);
    rows.resize(size_t(height));
    for (int y = 0; y < height; ++y) rows[size_t(y)] = &pixels[size_t(y) * size_t(width)];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

std::vector<uint8_t> EncodePng(int width, int height, const uint8_t* pixels,
                               const std::array<uint8_t, 768>& palette8) {
    std::vector<uint8_t> out;
    if (width <= 0 || height <= 0) return out;
    out.reserve(size_t(width) * size_t(height) / 2);
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    if (!Encode(width, height, pixels, palette8, rows, out)) out.clear();
    return out;
}

bool WritePng(const std::string& path, int width, int height, const uint8_t* pixels,
              const std::array<uint8_t, 768>& palette8) {
    const std::vector<uint8_t> bytes = EncodePng(width, height, pixels, palette8);
    if (bytes.empty()) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& pixels,
             std::array<uint8_t, 768>& palette8) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t signature[8];
    std::vector<png_bytep> rows;
    const bool ok = std::fread(signature, 1, sizeof signature, f) == sizeof signature &&
                    png_sig_cmp(signature, 0, sizeof signature) == 0 &&
                    Decode(f, width, height, pixels, palette8, rows);
    std::fclose(f);
    return ok;
}

}  // namespace formats
