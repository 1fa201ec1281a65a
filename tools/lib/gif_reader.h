#pragma once
// GIF files read with giflib: any GIF87a or GIF89a picture (extension blocks anywhere, an
// interlaced image, any LZW minimum code size, a global or a local colour table).
#include <cstdint>
#include <vector>

#include "tools/lib/indexed_picture.h"

namespace tools {

// The one image of the file, its rows in picture order (an interlaced image is put back in
// order), with the colour table it uses (its own or the global one); the transparent entry is
// the one its graphic control extension names. The screen's background index is not looked
// at: writers set it as they please (ImageMagick to the index of white). Throws
// std::runtime_error when the file is no GIF, holds more or less than one image, has no colour
// table, names entries beyond its table, or its image does not fill its logical screen.
IndexedPicture ReadGif(const std::vector<uint8_t>& file);

}  // namespace tools
