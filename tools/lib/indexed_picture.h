#pragma once
// A picture as entries of its own colour table, as the logo's readers (GIF and PNG) give it.
#include <cstdint>
#include <vector>

namespace tools {

struct IndexedPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> colours;  // red, green, blue of each entry, 0..255
    std::vector<uint16_t> pixels;  // width x height entries, row after row from the top
    int transparent = -1;          // the entry of the transparent pixels; -1: none
    int Entries() const { return int(colours.size() / 3); }
};

}  // namespace tools
