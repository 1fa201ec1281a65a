#pragma once
// The show's keyboard hook: from the switch to mode 13h until the shutdown, INT 9 sets
// escapePressed when Esc goes down and swallows every other key.

// Saves INT 9, installs KeyboardHandler and switches to VGA mode 13h.
void InstallKeyboardHook();
void KeyboardHandler();
// Puts INT 9 back first, then stops the clock that runs (silent clock or player).
void RemoveHooks();
bool KeyboardHooked();

void ResetKeyboardState();
