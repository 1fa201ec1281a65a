#pragma once
// The player's timer interrupt on vector 8: timer channel 0 at the module's tick rate, and at
// every interrupt one tick of the player and one count of playerTicks, the show's clock while
// the music plays.

// Sets the tempo 125 rate (50 Hz) and installs PlayerInterrupt on vector 8.
void StartPlayer();
// Puts vector 8 back, returns the timer to divisor FFFFh, stops the voices, frees the patterns.
void StopPlayer();
void PlayerInterrupt();

void ResetPlayerTimerState();
