#pragma once
// GIF files read with giflib: any GIF87a or GIF89a picture (extension blocks anywhere, an
// interlaced image, any LZW minimum code size, a global or a local colour table).
#include <cstdint>
#include <vector>

#include "tools/lib/indexed_picture.h"

namespace tools {

// The one image of the file, its rows in picture order (an interlaced image is put back in
// order). The background is the screen's background index when the image uses the global
// table, or the entry of the local table with the global background's colour; the transparent
// entry is the one the image's graphic control extension names. Throws std::runtime_error when
// the file is no GIF, holds more or less than one image, has no colour table, names entries
// beyond its table, or its image does not fill its logical screen.
IndexedPicture ReadGif(const std::vector<uint8_t>& file);

}  // namespace tools
