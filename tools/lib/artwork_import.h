#pragma once
// The three resources the build appends to the program, converted from the files common tools
// write into the forms the show reads, or refused with the rule they break. import_artwork
// (tools/import_artwork.cpp) runs them for the build; a file's name ending says what it is,
// and its first bytes must agree.
//
// Logo (.gif or .png): 320 x 58 pixels, at most 16 colours, the background included. The
// background is the colour that covers most of the picture's edge (its outermost rows and
// columns); wholly transparent pixels are background too, and a background of transparent
// pixels is black. A GIF's background index is not looked at (writers set it as they please).
// Written as the show reads it: GIF89a, a global table of 16 colours with the background as
// colour 0 and the others in the order of the file's table (a colour PNG's in the order they
// first appear), background index 0, the image straight after the table, not interlaced,
// minimum code size 4.
// Texture tile (.png or .lzw): 128 x 64 values, each 0 or 4k + 3 (7, 11, .. 195), at most 191
// in the 3D objects' area (columns 64..123, rows 0..39). A PNG gives them as 8-bit grey levels
// or palette indices (the palette's colours do not matter); a .lzw is the show's packed stream
// (64 rows of 320 bytes, the tile in columns 0..127, the rest 0). Written as that stream. With
// `round`, a value off the rules becomes the nearest it may take (ties downwards) instead.
// Module (.mod, .lzw, or any other name for the show's format unpacked): a standard tracker
// module (tools/lib/mod_reader.h), the show's packed stream, or the show's format as it is.
// Written as the show's packed stream.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/lib/indexed_picture.h"
#include "tools/lib/lzw_encoder.h"
#include "tools/lib/module_format.h"

namespace tools {

// Each throws std::runtime_error with the rule a file breaks; `path` is only looked at for
// its name's ending. Warnings (what plays otherwise than in the file) and notes (what the
// show makes of it) are added one line each.
std::vector<uint8_t> ImportLogo(const std::vector<uint8_t>& file, const std::string& path);
std::vector<uint8_t> ImportTexture(const std::vector<uint8_t>& file, const std::string& path,
                                   bool round, std::vector<std::string>& notes);
std::vector<uint8_t> ImportModule(const std::vector<uint8_t>& file, const std::string& path,
                                  std::vector<std::string>& warnings,
                                  std::vector<std::string>& notes);

// The logo's rules on a picture of any source, and its colours as the show takes them.
GifPicture LogoFromPicture(const IndexedPicture& picture);

// The tile's rules on 128 x 64 values, row after row; with `round` the values off them are
// changed to the nearest they may take and counted in `rounded`.
void CheckTile(std::vector<uint8_t>& tile, bool round, int& rounded);

// What the show can hold and play of a module in its format: song length 1..128, 4, 6 or 8
// channels, positions naming patterns the module holds, 65,536 bytes in all (the buffer it is
// unpacked into), samples of at most 64,000 bytes at rising card addresses with 16 bytes
// between them inside the card's 1 MB, loops inside their samples, volumes up to 64, sample
// numbers up to 31 and note fields inside the period table.
void CheckShowModule(const Module& module);

// import_artwork's work: converts the file `in` as the `kind` ("logo", "texture" or
// "module") into `out`. Writes every warning, note and refusal as a line naming `in` to
// `messages`; false, and no `out`, when the file is refused or cannot be read or written.
bool ImportArtworkFile(const std::string& kind, const std::string& in, const std::string& out,
                       bool round, std::ostream& messages);

}  // namespace tools
