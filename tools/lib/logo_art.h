#pragma once
// The title logo of the show, rendered from its readable source (data/logo.txt): letter shapes
// on a design grid, drawn with anti-aliased edges, an outline, a drop shadow and a lit bevel in
// the 16 levels of one colour ramp, centred in its picture.
//
// Bounds: the picture is 320 x 58, the cap height 1..58 pixels, the levels (face, outline,
// shadow) 0..15, colours 0..63; a text of at most 16 letters, each of at most 16 shapes. A value
// beyond them stops the tool with "line N: WHAT out of LO..HI"; the tool names the file.
#include <string>

#include "tools/lib/lzw_encoder.h"

namespace tools {

inline constexpr int kLogoWidth = 320;
inline constexpr int kLogoHeight = 58;

// The logo as a 4-bit GIF picture (background index 0); throws on a malformed source or when
// the picture does not use all 16 colours.
GifPicture RenderLogo(const std::string& source);

}  // namespace tools
