#pragma once
// The show's one pseudo-random generator: a 32-bit linear congruential sequence,
//   seed := seed x 134,775,813 + 1 (mod 2^32), draw = (seed / 65,536) mod n.
#include <cstdint>

extern uint32_t randomSeed;  // 0 when the program starts

// The next draw in 0..n-1 (0 for n = 0; the seed still advances).
uint16_t Random(uint16_t n);
// Seeds from the DOS time of day: low 16 bits hours x 256 + minutes, high 16 bits
// seconds x 256 + hundredths.
void Randomize();

void ResetRandomState();
