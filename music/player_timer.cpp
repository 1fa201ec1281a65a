#include "music/player_timer.h"

// Not yet written: the music issue builds the player.
void StartPlayer() {}
void StopPlayer() {}
void PlayerInterrupt() {}
void ResetPlayerTimerState() {}
