#include "tools/lib/gif_reader.h"

#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace tools {

namespace {

struct Source {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

int ReadBytes(GifFileType* gif, GifByteType* out, int length) {
    Source& s = *static_cast<Source*>(gif->UserData);
    const size_t n = std::min(size_t(length), s.bytes->size() - s.at);
    std::memcpy(out, s.bytes->data() + s.at, n);
    s.at += n;
    return int(n);
}

struct CloseGif {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

std::string GiflibError(int error) {
    const char* text = GifErrorString(error);
    return text ? text : "error " + std::to_string(error);
}

}  // namespace

IndexedPicture ReadGif(const std::vector<uint8_t>& file) {
    if (file.size() < 6 || (std::memcmp(file.data(), "GIF87a", 6) != 0 &&
                            std::memcmp(file.data(), "GIF89a", 6) != 0)) {
        throw std::runtime_error("not a GIF file (it does not begin with GIF87a or GIF89a)");
    }
    Source source{&file};
    int error = 0;
    std::unique_ptr<GifFileType, CloseGif> gif(DGifOpen(&source, ReadBytes, &error));
    if (!gif) throw std::runtime_error("not a readable GIF file: " + GiflibError(error));
    if (DGifSlurp(gif.get()) != GIF_OK) {
        throw std::runtime_error("not a readable GIF file: " + GiflibError(gif->Error));
    }
    if (gif->ImageCount != 1) {
        throw std::runtime_error("the GIF holds " + std::to_string(gif->ImageCount) +
                                 " images: a picture here is one image");
    }
    const SavedImage& image = gif->SavedImages[0];
    const GifImageDesc& d = image.ImageDesc;
    if (d.Left != 0 || d.Top != 0 || d.Width != gif->SWidth || d.Height != gif->SHeight) {
        throw std::runtime_error(
            "the image (" + std::to_string(d.Width) + " x " + std::to_string(d.Height) + " at " +
            std::to_string(d.Left) + ", " + std::to_string(d.Top) + ") does not fill the GIF's " +
            std::to_string(gif->SWidth) + " x " + std::to_string(gif->SHeight) + " screen");
    }
    const ColorMapObject* table = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!table) throw std::runtime_error("the GIF has no colour table");

    IndexedPicture p;
    p.width = d.Width;
    p.height = d.Height;
    for (int i = 0; i < table->ColorCount; ++i) {
        const GifColorType& c = table->Colors[i];
        p.colours.insert(p.colours.end(), {c.Red, c.Green, c.Blue});
    }
    // DGifSlurp puts the rows of an interlaced image in picture order itself.
    p.pixels.resize(size_t(p.width) * p.height);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const int entry = image.RasterBits[size_t(y) * p.width + x];
            if (entry >= table->ColorCount) {
                throw std::runtime_error("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                         ") names colour " + std::to_string(entry) +
                                         " of a table of " + std::to_string(table->ColorCount));
            }
            p.pixels[size_t(y) * p.width + x] = uint16_t(entry);
        }
    }
    GraphicsControlBlock control;
    if (DGifSavedExtensionToGCB(gif.get(), 0, &control) == GIF_OK &&
        control.TransparentColor < table->ColorCount) {
        p.transparent = control.TransparentColor;  // NO_TRANSPARENT_COLOR is -1
    }
    return p;
}

}  // namespace tools
