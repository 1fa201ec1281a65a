#pragma once
// The host's on-screen display, drawn over the picture in the window and never into the
// machine's frame: the show's time, its part and run and the pictures shown per second (Tab),
// the key help (F1) and a marker while the machine is paused. Text in a small bitmap font of
// the host's own (digits, capitals and a few signs), 5 x 7 pixels a letter, drawn at a whole
// multiple of its size over a dark backing so that it reads sharply over any picture.
#include <cstdint>
#include <string>
#include <vector>

#include "host/sharp_scaling.h"

namespace host {

struct Overlay {
    std::vector<std::string> info;  // top left, one line each
    std::vector<std::string> help;  // in a box in the middle
    bool paused = false;            // the marker at the top, in the middle
    bool Empty() const { return info.empty() && help.empty() && !paused; }
    bool operator==(const Overlay&) const = default;
};

struct OsdRect {
    Rect rect;
    uint32_t argb;
};

// The rectangles that draw the overlay on an output of w x h pixels, backings first.
std::vector<OsdRect> LayoutOverlay(const Overlay& overlay, int w, int h);

// The size of one font pixel on an output h pixels high: a whole number, at least 1.
int OsdScale(int h);

// A glyph's rows, top first, bit 4 the leftmost column; nullptr for a character the font has
// not (lower case is drawn as capitals).
const uint8_t* OsdGlyph(char c);

}  // namespace host
