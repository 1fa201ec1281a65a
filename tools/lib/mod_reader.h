#pragma once
// Standard tracker modules (31 samples, "M.K." and its kin) converted to the show's module
// format so that the show's player plays them as a standard player does, as far as it can.
//
// What is mapped:
//   - the song: its length, restart byte and orders; the patterns up to the highest one the
//     song plays (patterns after it are dropped, they are never played);
//   - the samples: data, volume (above 64 taken as 64), finetune and loop (words to bytes; a
//     loop of one word is none, a loop that runs past the sample's end is cut there); their card
//     addresses as the show's module lays them out;
//   - each note: its period (the finetune-0 period a tracker stores) as the note field of the
//     finetune it plays with: the finetune of the sample the channel last named, or the one an
//     E5x in the channel set since (a standard player keeps it until the next sample number);
//     the E5x itself is cleared. C-1 at finetune 0 would be note field 0, which means no note,
//     so it is written as the other field that holds period 856 (finetune -8, entry 1). A
//     period between notes is taken as the nearest note, with a warning;
//   - the memories of a standard player that the show's player lacks: 4x0 and 40y take the
//     missing half of the channel's last vibrato, 900 the channel's last sample offset, and
//     Axy or 5xy with both halves set slides up only, as a standard player does. The memories
//     follow the song's positions in order; a pattern that plays differently at two positions
//     (after patterns that leave different memories) is converted as at its first and warned of.
// What is kept and warned of, with its pattern, row and channel: commands the show's player
// does not play (0xy arpeggio, 6xy, E0x, E3x, E4x, E7x, EDx, EEx, EFx: the player ignores
// them) and those it plays otherwise (5xy with a note starts the note at once, F00 waits 256
// ticks instead of stopping, tempos below 48 play as 48). 7xx is the show's sync command and
// is kept: the values it writes are listed as a note, since they end or steer parts of the show.
// What is refused (std::runtime_error naming the rule): another signature (15-sample modules,
// other channel counts), a song length outside 1..128, a sample above 64,000 bytes or above
// 31 in a cell, a period outside the show's three octaves, a file that ends early. The limits
// of the show's whole format (its 64 KB, the card's memory) are CheckShowModule's.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/module_format.h"

namespace tools {

// The channel count that the signature at byte 1,080 names: 4 for "M.K.", "M!K!", "4CHN" and
// "FLT4", 6 for "6CHN", 8 for "8CHN"; 0 for anything else (or a file too short to hold one).
int StandardModuleChannels(const std::vector<uint8_t>& file);

Module ReadStandardModule(const std::vector<uint8_t>& file, std::vector<std::string>& warnings,
                          std::vector<std::string>& notes);

}  // namespace tools
