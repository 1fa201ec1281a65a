#pragma once
// Compiles the music's source (song_source.h) into the show's module: the samples rendered by
// the synthesizer, the patterns numbered in the order the source defines them, the card
// addresses laid out as the show's module places them; and packs it as the headerless LZW
// stream the program carries (data/module.lzw). The same source always gives the same bytes.
//
// What the compiler refuses, so that the module plays as written:
//   - effects the player does not play (0xy other than 000, 6xy, E0x, E3x..E5x, E7x, EDx..EFx,
//     E90) and Fxx: speed and tempo stay at the player's 6 and 125, the show's clock depends
//     on them;
//   - C-1 (its note field would be 0, which means "no note");
//   - a pattern of fewer than 64 rows without a pattern break on its last row, a pattern the
//     order list does not use, an order naming no pattern, a cell naming an undefined sample;
//   - a module larger than the 65,536-byte buffer the show unpacks it into.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/module_format.h"
#include "tools/lib/song_source.h"
#include "tools/lib/song_synth.h"

namespace tools {

inline constexpr size_t kModuleBufferBytes = 65536;

struct CompiledSong {
    Module module;
    std::vector<uint8_t> bytes;  // the module in the show's format
    // The synthesizer's output for samples 1..31 (empty for the ones the source leaves out).
    std::array<SynthesizedSample, kModuleSamples> samples;
};

// Throws std::runtime_error naming the source line.
CompiledSong CompileSong(const SongSource& song);

// The module packed as the program carries it.
std::vector<uint8_t> PackModule(const std::vector<uint8_t>& moduleBytes);

// Whether the show's player acts on this command and parameter (000 counts as "no effect").
bool PlayedEffect(uint8_t effect, uint8_t param);

}  // namespace tools
