/*
 * Turns an SDL scancode into the bytes a PC keyboard would send for it. Lookup maps the physical
 * key to a base code and a flag for the E0h prefix; PcScanCodes adds the prefix and the release
 * bit around it. Print Screen alone bypasses the table, since its sequence does not fit that
 * pattern. Neither function keeps state, so a press and its release are translated independently.
 */
#include "host/sdl/pc_keys.h"

namespace host {

namespace {

// The press code without its prefix; code 0 means that the key has no entry.
struct Set1 {
    uint8_t code;
    bool extended;
};

// Three runs of neighbouring SDL scancodes are computed from an offset, and the switch handles the
// rest one by one. Keys are taken by position, so the host's keyboard layout has no influence.
Set1 Lookup(SDL_Scancode key) {
    // Letters, digits and the main block, in the host's order.
    static constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                             0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                             0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // SDL numbers the letters alphabetically while set 1 follows the keyboard's rows, hence a
    // table: Q is index 16 and gives 0x10, A is index 0 and gives 0x1E.
    if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z)
        return {kLetters[key - SDL_SCANCODE_A], false};
    // SDL places 0 after 9, as the keyboard does, so 1 gives 0x02 and 0 gives 0x02 + 9 = 0x0B.
    if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_0) {
        return {uint8_t(0x02 + (key - SDL_SCANCODE_1)), false};
    }
    // F1 to F10 run from 0x3B to 0x44. F11 and F12 do not continue that run (0x57 and 0x58) and
    // have their own cases below.
    if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10) {
        return {uint8_t(0x3B + (key - SDL_SCANCODE_F1)), false};
    }
    switch (key) {
        case SDL_SCANCODE_ESCAPE:
            return {0x01, false};
        case SDL_SCANCODE_MINUS:
            return {0x0C, false};
        case SDL_SCANCODE_EQUALS:
            return {0x0D, false};
        case SDL_SCANCODE_BACKSPACE:
            return {0x0E, false};
        case SDL_SCANCODE_TAB:
            return {0x0F, false};
        case SDL_SCANCODE_LEFTBRACKET:
            return {0x1A, false};
        case SDL_SCANCODE_RIGHTBRACKET:
            return {0x1B, false};
        case SDL_SCANCODE_RETURN:
            return {0x1C, false};
        case SDL_SCANCODE_LCTRL:
            return {0x1D, false};
        case SDL_SCANCODE_SEMICOLON:
            return {0x27, false};
        case SDL_SCANCODE_APOSTROPHE:
            return {0x28, false};
        case SDL_SCANCODE_GRAVE:
            return {0x29, false};
        case SDL_SCANCODE_LSHIFT:
            return {0x2A, false};
        case SDL_SCANCODE_BACKSLASH:
            return {0x2B, false};
        // Shares 0x2B with the backslash key, so the machine cannot tell the two apart.
        case SDL_SCANCODE_NONUSHASH:
            return {0x2B, false};
        case SDL_SCANCODE_COMMA:
            return {0x33, false};
        case SDL_SCANCODE_PERIOD:
            return {0x34, false};
        case SDL_SCANCODE_SLASH:
            return {0x35, false};
        case SDL_SCANCODE_RSHIFT:
            return {0x36, false};
        case SDL_SCANCODE_KP_MULTIPLY:
            return {0x37, false};
        case SDL_SCANCODE_LALT:
            return {0x38, false};
        case SDL_SCANCODE_SPACE:
            return {0x39, false};
        case SDL_SCANCODE_CAPSLOCK:
            return {0x3A, false};
        case SDL_SCANCODE_NUMLOCKCLEAR:
            return {0x45, false};
        case SDL_SCANCODE_SCROLLLOCK:
            return {0x46, false};
        // The keypad digits and the separate cursor keys share codes: 0x47 is keypad 7 here and
        // Home further down, where only the E0h prefix distinguishes them.
        case SDL_SCANCODE_KP_7:
            return {0x47, false};
        case SDL_SCANCODE_KP_8:
            return {0x48, false};
        case SDL_SCANCODE_KP_9:
            return {0x49, false};
        case SDL_SCANCODE_KP_MINUS:
            return {0x4A, false};
        case SDL_SCANCODE_KP_4:
            return {0x4B, false};
        case SDL_SCANCODE_KP_5:
            return {0x4C, false};
        case SDL_SCANCODE_KP_6:
            return {0x4D, false};
        case SDL_SCANCODE_KP_PLUS:
            return {0x4E, false};
        case SDL_SCANCODE_KP_1:
            return {0x4F, false};
        case SDL_SCANCODE_KP_2:
            return {0x50, false};
        case SDL_SCANCODE_KP_3:
            return {0x51, false};
        case SDL_SCANCODE_KP_0:
            return {0x52, false};
        case SDL_SCANCODE_KP_PERIOD:
            return {0x53, false};
        case SDL_SCANCODE_NONUSBACKSLASH:
            return {0x56, false};
        case SDL_SCANCODE_F11:
            return {0x57, false};
        case SDL_SCANCODE_F12:
            return {0x58, false};
        case SDL_SCANCODE_KP_ENTER:
            return {0x1C, true};
        case SDL_SCANCODE_RCTRL:
            return {0x1D, true};
        case SDL_SCANCODE_KP_DIVIDE:
            return {0x35, true};
        case SDL_SCANCODE_RALT:
            return {0x38, true};
        case SDL_SCANCODE_HOME:
            return {0x47, true};
        case SDL_SCANCODE_UP:
            return {0x48, true};
        case SDL_SCANCODE_PAGEUP:
            return {0x49, true};
        case SDL_SCANCODE_LEFT:
            return {0x4B, true};
        case SDL_SCANCODE_RIGHT:
            return {0x4D, true};
        case SDL_SCANCODE_END:
            return {0x4F, true};
        case SDL_SCANCODE_DOWN:
            return {0x50, true};
        case SDL_SCANCODE_PAGEDOWN:
            return {0x51, true};
        case SDL_SCANCODE_INSERT:
            return {0x52, true};
        case SDL_SCANCODE_DELETE:
            return {0x53, true};
        case SDL_SCANCODE_LGUI:
            return {0x5B, true};
        case SDL_SCANCODE_RGUI:
            return {0x5C, true};
        case SDL_SCANCODE_APPLICATION:
            return {0x5D, true};
        // Keys without an entry, Pause among them, end here, and PcScanCodes then returns 0.
        default:
            return {0, false};
    }
}

}  // namespace

// Example: the right arrow gives E0 4D when pressed and E0 CD when released, while Esc gives 01
// and 81. The buffer needs all four bytes only for Print Screen.
int PcScanCodes(SDL_Scancode key, bool release, uint8_t out[4]) {
    const uint8_t breakBit = release ? 0x80 : 0x00;
    if (key == SDL_SCANCODE_PRINTSCREEN) {
        // The AT keyboard sends Print Screen as a fake shift and the key itself.
        const uint8_t make[4] = {0xE0, 0x2A, 0xE0, 0x37}, brk[4] = {0xE0, 0xB7, 0xE0, 0xAA};
        // The release undoes the press in reverse order: first the key (B7), then the fake shift
        // (AA).
        for (int i = 0; i < 4; ++i) out[i] = release ? brk[i] : make[i];
        return 4;
    }
    const Set1 s = Lookup(key);
    if (s.code == 0) return 0;
    int n = 0;
    if (s.extended) out[n++] = 0xE0;
    // The table's codes all lie below 0x80, so bit 7 is free to mark the release. The prefix byte
    // stays the same both ways.
    out[n++] = uint8_t(s.code | breakBit);
    return n;
}

}  // namespace host
