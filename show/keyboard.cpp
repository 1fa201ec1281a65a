#include "show/keyboard.h"

#include "base/globals.h"
#include "base/tick_clock.h"
#include "music/player_timer.h"
#include "platform/pc.h"

namespace {
pc::FarPtr savedInt9;
bool hooked = false;
constexpr uint8_t kEscMake = 0x01;
}  // namespace

void ResetKeyboardState() {
    savedInt9 = {};
    hooked = false;
}

bool KeyboardHooked() {
    return hooked;
}

void KeyboardHandler() {
    const uint8_t code = pc::In8(0x60);
    // Acknowledge the byte: port 61h with bit 7 pulsed.
    const uint8_t control = pc::In8(0x61);
    pc::Out8(0x61, control | 0x80);
    pc::Out8(0x61, control);
    if (code == kEscMake) escapePressed.store(1, std::memory_order_relaxed);
    pc::Out8(0x20, 0x20);  // non-specific end of interrupt
}

void InstallKeyboardHook() {
    savedInt9 = pc::GetIntVec(0x09);
    pc::SetIntVec(0x09, pc::HandlerAddress(&KeyboardHandler));
    hooked = true;
    pc::SetVideoMode(0x13);
}

void RemoveHooks() {
    if (hooked) {
        pc::SetIntVec(0x09, savedInt9);
        hooked = false;
    }
    if (soundMode == 0) {
        StopTickClock();
    } else if (soundMode == 1) {
        StopPlayer();
    }
}
