#include "show/reset.h"

#include "music/gus.h"
#include "music/module_loader.h"
#include "music/player.h"
#include "music/player_timer.h"
#include "parts/building_blocks.h"
#include "parts/first_bump_part.h"
#include "parts/greetings_part.h"
#include "parts/second_bump_part.h"
#include "parts/text_object_part.h"
#include "render3d/scene.h"
#include "resources/loader.h"
#include "resources/lzw.h"
#include "resources/tables.h"
#include "show/globals.h"
#include "show/keyboard.h"
#include "show/palette.h"
#include "show/random.h"
#include "show/tick_clock.h"
#include "xms/xms.h"

void ResetShowState() {
    ResetShowGlobals();
    ResetTickClockState();
    ResetPaletteState();
    ResetKeyboardState();
    ResetXmsState();
    ResetLoaderState();
    ResetLzwState();
    ResetTablesState();
    ResetGusState();
    ResetModuleLoaderState();
    ResetPlayerState();
    ResetPlayerTimerState();
    ResetRandomState();
    ResetBuildingBlockState();
    ResetFirstBumpState();
    ResetSecondBumpState();
    ResetGreetingsState();
    ResetRendererState();
    ResetTextObjectState();
}
