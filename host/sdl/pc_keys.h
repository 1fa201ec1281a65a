#pragma once
// The host's keys as the PC keyboard sends them: scan code set 1, a make code when a key goes
// down and the same code with bit 7 set when it comes up; the keys the AT keyboard added (the
// arrows, the right-hand Ctrl and Alt, ...) are preceded by E0h.
#include <SDL_scancode.h>

#include <cstdint>

namespace host {

// Writes the bytes for the key into out (at most 4) and returns how many; 0 for a key the PC
// keyboard does not have.
int PcScanCodes(SDL_Scancode key, bool release, uint8_t out[4]);

}  // namespace host
