#include "music/sound_select.h"

#include "base/globals.h"
#include "music/gus.h"
#include "music/module_loader.h"
#include "music/player.h"
#include "music/player_timer.h"
#include "platform/pc.h"
#include "resources/loader.h"
#include "resources/lzw.h"
#include "resources/resource_lengths.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr const char* kNoSoundLine = "Running with no sound.";
constexpr const char* kNoVariableLine =
    "GUS and BLASTER variables not found. Running with no sound.";
constexpr const char* kNoMemoryLine = "Not enough memory for the music. Running with no sound.";

// The value of a one-character string read as a decimal number: leading blanks skipped, and
// anything but a digit reads as 0.
int DigitValue(char ch) {
    return ch >= '0' && ch <= '9' ? ch - '0' : 0;
}

}  // namespace

std::string HexWord(uint16_t value) {
    std::string text(4, '0');
    for (int i = 0; i < 4; ++i) text[size_t(3 - i)] = kHexDigits[(value >> (4 * i)) & 0xF];
    return text + "h";
}

bool ChooseSound() {
    const std::string argument = pc::ParamStr(1);
    if (argument == "/n" || argument == "/N") {
        pc::WriteLn(kNoSoundLine);
        return false;
    }
    const std::string ultrasnd = pc::GetEnv("ULTRASND");
    if (ultrasnd.empty() || argument == "/g") {
        pc::WriteLn(kNoVariableLine);
        return false;
    }
    soundMode = 1;
    // Only the second character counts: the middle digit of the port 2X0h.
    gusPort = uint16_t(0x200 + 16 * DigitValue(ultrasnd.size() >= 2 ? ultrasnd[1] : ' '));
    pc::WriteLn("GUS found: Port:" + HexWord(gusPort));
    return true;
}

void SelectSound() {
    if (!ChooseSound()) return;
    pictureHasHeader = 0;
    UnpackPicture(kProgramFile, FileSizeOf(kProgramFile) - kModuleFromEnd, 0, bufSeg[0]);
    GusReset();
    InitPlayer();
    if (!LoadModule(bufSeg[0])) {
        // Without its pattern block the music cannot play: the show runs on the silent clock.
        soundMode = 0;
        pc::WriteLn(kNoMemoryLine);
        return;
    }
    StartPlayer();
}
