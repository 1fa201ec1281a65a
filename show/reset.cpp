#include "show/reset.h"

#include "base/globals.h"
#include "base/palette.h"
#include "base/random.h"
#include "base/tick_clock.h"
#include "base/timeline.h"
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
#include "show/entry.h"
#include "show/keyboard.h"
#include "xms/xms.h"

void ResetShowState() {
    ResetShowGlobals();
    ResetEntryState();
    ResetTickClockState();
    ResetTimelineState();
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
