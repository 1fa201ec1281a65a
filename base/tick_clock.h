#pragma once
// The show's 50 Hz clock: the silent clock's INT 1Ch hook counts timerTicks, the player's timer
// interrupt counts playerTicks; the parts read and reset whichever runs through GetTicks and
// ResetTicks. Both counts are 32-bit, compared as signed, and read and cleared as one
// indivisible access.
#include <atomic>
#include <cstdint>

extern std::atomic<int32_t> timerTicks;
extern std::atomic<int32_t> playerTicks;

// Installs TickHandler on INT 1Ch and sets timer channel 0 to 50.0013 Hz.
void StartTickClock();
// Puts INT 1Ch back and returns channel 0 to the BIOS rate (divisor 65,536); does nothing when
// the clock is not running (before its start, or a second time).
void StopTickClock();
void TickHandler();

int32_t GetTicks();
void ResetTicks();

void ResetTickClockState();
