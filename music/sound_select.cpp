#include "music/sound_select.h"

// Not yet written: the music issue builds the sound start-up. Until then the show is silent.
void SelectSound() {}
void ResetSoundSelectState() {}
