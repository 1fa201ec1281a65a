#include "show/reset.h"

#include "music/player_timer.h"
#include "music/sound_select.h"
#include "resources/loader.h"
#include "show/globals.h"
#include "show/keyboard.h"
#include "show/palette.h"
#include "show/tick_clock.h"
#include "xms/xms.h"

void ResetShowState() {
    ResetShowGlobals();
    ResetTickClockState();
    ResetPaletteState();
    ResetKeyboardState();
    ResetXmsState();
    ResetLoaderState();
    ResetSoundSelectState();
    ResetPlayerTimerState();
}
