#pragma once
// The player's timer interrupt on vector 8, which plays the module and counts playerTicks.

void StartPlayer();
// Puts vector 8 back, returns the timer to divisor FFFFh, stops the voices, frees the patterns.
void StopPlayer();
void PlayerInterrupt();

void ResetPlayerTimerState();
