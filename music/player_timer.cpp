#include "music/player_timer.h"

#include "base/dos.h"
#include "base/tick_clock.h"
#include "music/gus.h"
#include "music/module_loader.h"
#include "music/player.h"
#include "platform/pc.h"

namespace {
pc::FarPtr savedInt8;
bool installed = false;
constexpr uint8_t kStartTempo = 125;
constexpr uint16_t kStopDivisor = 0xFFFF;  // about 18.2 Hz
}  // namespace

void ResetPlayerTimerState() {
    savedInt8 = {};
    installed = false;
}

void PlayerInterrupt() {
    // Runs with interrupts masked, on the machine's schedule: it touches only the player's
    // state, the card, the timer and the interrupt controller, and the two shared counts.
    playerTicks.fetch_add(1, std::memory_order_relaxed);
    ++tick;  // 8-bit: at speed 0 the next row comes after 256 ticks
    if (tick == speed) {
        PlayRow();
        tick = 0;
    }
    PlayTick();
    pc::Out8(0x20, 0x20);  // end of interrupt
}

void StartPlayer() {
    SetTempo(kStartTempo);
    savedInt8 = pc::GetIntVec(0x08);
    pc::SetIntVec(0x08, pc::HandlerAddress(&PlayerInterrupt));
    installed = true;
}

void StopPlayer() {
    // A run that ends between the choice of the GUS and the start of the player (a file error
    // while the module is unpacked) has no vector to give back and no patterns to free.
    if (!installed) return;
    installed = false;
    // The interrupt is gone before the card is touched, so the voice stops cannot fall
    // between its register writes.
    pc::SetIntVec(0x08, savedInt8);
    SetTimerDivisor(kStopDivisor);
    const int channels = channelCount < kPlayerChannels ? channelCount : kPlayerChannels;
    for (uint8_t voice = 0; voice < channels; ++voice) GusStopVoice(voice);
    DosFree(patternSeg);
    patternSeg = 0;
}
