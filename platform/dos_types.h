#pragma once
// The values the program and DOS exchange: what a memory or file call answers, with its DOS
// error number, and the time of day.
#include <cstdint>

namespace pc {

// Functions 48h and 49h: the block granted, or the error and the largest block to be had.
struct DosMemoryResult {
    uint16_t segment = 0;  // the block, when granted
    uint16_t error = 0;    // 0, or the DOS error number
    uint16_t largest = 0;  // on refusal: the largest block that could be had
};

// Functions 3Dh, 42h, 3Fh: a handle, a size, a position or a byte count, or the error.
struct DosFileResult {
    uint32_t value = 0;
    uint16_t error = 0;
};

// Function 2Ch.
struct TimeOfDay {
    int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

// The time of day at machine time 0 when none is set (in virtual time).
inline constexpr TimeOfDay kDefaultClockStart{21, 0, 0, 0};

}  // namespace pc
