#include "base/random.h"

#include "platform/pc.h"

uint32_t randomSeed = 0;

void ResetRandomState() {
    randomSeed = 0;
}

uint16_t Random(uint16_t n) {
    randomSeed = randomSeed * 134775813u + 1u;  // unsigned: wraps modulo 2^32 on purpose
    if (n == 0) return 0;
    return uint16_t((randomSeed >> 16) % n);
}

void Randomize() {
    const pc::TimeOfDay now = pc::GetTime();
    const uint32_t low = uint32_t(now.hours * 256 + now.minutes);
    const uint32_t high = uint32_t(now.seconds * 256 + now.hundredths);
    randomSeed = (high << 16) | low;
}
