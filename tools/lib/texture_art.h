#pragma once
// The texture tile of the show, rendered from its readable source (data/texture.txt): a bump
// relief in the left 64 x 64 square and the 3D objects' texture in columns 64..123 of rows
// 0..39, every texel 0 or 4k + 3.
//
// Bounds of the source's values: stones 2..16 across and down, seeds 0..2^31 - 1, every share,
// height, depth, brightness and darkness 0..1, widths and radii of the relief 0..64, the grain
// cell 1..64, the scales' spacing 1..60 across and 1..40 down, their radius 1..60, the shadow's
// width 0..60, the gloss centre -1..1 and radius 0.01..2, the range 7..191; the relief may not
// rise above height 1. A value beyond them stops the tool with "line N: KEY out of LO..HI".
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

inline constexpr int kTileWidth = 128;
inline constexpr int kTileHeight = 64;
inline constexpr int kReliefSize = 64;
inline constexpr int kObjectLeft = 64, kObjectWidth = 60, kObjectHeight = 40;
inline constexpr int kObjectMaxValue = 191;

// The tile, 128 x 64 bytes row after row.
std::vector<uint8_t> RenderTexture(const std::string& source);
// The packed resource: 64 rows of 320 bytes (the tile in columns 0..127) as a headerless
// stream.
std::vector<uint8_t> PackTexture(const std::vector<uint8_t>& tile);

}  // namespace tools
