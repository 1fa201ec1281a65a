#pragma once
// The module loader: takes the unpacked module from its 64 KB buffer into the player's
// variables and a pattern block of its own, and uploads the samples into card memory. The
// module's layout is in formats/module.h.
#include <cstdint>

#include "formats/module.h"

// The song: positions 0..songLength-1 of orderTable play, then the song repeats.
extern uint8_t songLength;
extern uint8_t orderTable[kOrderCount];
extern uint8_t channelCount;
extern uint8_t patternCount;
extern uint16_t patternSize;  // channelCount x 256 bytes: 64 rows of 4-byte cells
// Default volumes of samples 1..31 (entry 0 unused).
extern uint8_t sampleVolume[32];
// The DOS block holding the patterns, pattern 0 first; 0 when none is held.
extern uint16_t patternSeg;
// How many whole patterns the block holds: patternCount, or fewer for a module whose patterns
// run past the end of its 64 KB buffer.
extern uint8_t patternsHeld;

// Loads the module at offset 0 of the buffer at moduleSeg (after GusReset). false when DOS
// refuses one of the two memory blocks; then nothing is held and the music cannot play.
bool LoadModule(uint16_t moduleSeg);

void ResetModuleLoaderState();
