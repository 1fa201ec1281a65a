// The host's keys as scan code set 1 bytes.
#include "host/sdl/pc_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct KeyCase {
    SDL_Scancode key;
    std::vector<uint8_t> make, brk;
};

TEST(PcKeysTest, MakeAndBreakCodes) {
    const KeyCase cases[] = {
        {SDL_SCANCODE_ESCAPE, {0x01}, {0x81}},
        {SDL_SCANCODE_A, {0x1E}, {0x9E}},
        {SDL_SCANCODE_Z, {0x2C}, {0xAC}},
        {SDL_SCANCODE_1, {0x02}, {0x82}},
        {SDL_SCANCODE_0, {0x0B}, {0x8B}},
        {SDL_SCANCODE_SPACE, {0x39}, {0xB9}},
        {SDL_SCANCODE_RETURN, {0x1C}, {0x9C}},
        {SDL_SCANCODE_F1, {0x3B}, {0xBB}},
        {SDL_SCANCODE_F10, {0x44}, {0xC4}},
        {SDL_SCANCODE_F11, {0x57}, {0xD7}},
        {SDL_SCANCODE_LSHIFT, {0x2A}, {0xAA}},
        {SDL_SCANCODE_LALT, {0x38}, {0xB8}},
        {SDL_SCANCODE_KP_5, {0x4C}, {0xCC}},
        {SDL_SCANCODE_NONUSBACKSLASH, {0x56}, {0xD6}},
        // The AT keyboard's additions come after E0h.
        {SDL_SCANCODE_UP, {0xE0, 0x48}, {0xE0, 0xC8}},
        {SDL_SCANCODE_DELETE, {0xE0, 0x53}, {0xE0, 0xD3}},
        {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}, {0xE0, 0x9D}},
        {SDL_SCANCODE_RALT, {0xE0, 0x38}, {0xE0, 0xB8}},
        {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}, {0xE0, 0x9C}},
        {SDL_SCANCODE_KP_DIVIDE, {0xE0, 0x35}, {0xE0, 0xB5}},
        {SDL_SCANCODE_PRINTSCREEN, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
        // Keys the PC keyboard does not have.
        {SDL_SCANCODE_AC_BACK, {}, {}},
        {SDL_SCANCODE_F13, {}, {}},
    };
    for (const KeyCase& c : cases) {
        uint8_t out[4];
        const int n = host::PcScanCodes(c.key, false, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.make) << int(c.key);
        const int m = host::PcScanCodes(c.key, true, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + m), c.brk) << int(c.key);
    }
}

TEST(PcKeysTest, EveryLetterAndDigitHasItsOwnCode) {
    std::vector<int> seen(128, 0);
    for (int k = SDL_SCANCODE_A; k <= SDL_SCANCODE_0; ++k) {
        uint8_t out[4];
        ASSERT_EQ(host::PcScanCodes(SDL_Scancode(k), false, out), 1);
        ASSERT_LT(out[0], 0x80);
        EXPECT_EQ(seen[out[0]]++, 0) << k;
    }
}

}  // namespace
