// The second bump part: the picture tile repeated over the screen and creeping upwards, warped
// through a moving window of warpTable and bump-lit by a wandering light, each frame averaged
// with the one on the screen for a short trail. Mode 1 writes the lines of a poem one after
// the other, each fading in and out; mode 2 has no text and fades out at its end.
#include "parts/second_bump_part.h"

#include <cstring>
#include <optional>

#include "base/font.h"
#include "base/globals.h"
#include "base/palette.h"
#include "base/screen.h"
#include "base/tick_clock.h"
#include "base/timeline.h"
#include "parts/building_blocks.h"
#include "parts/first_bump_part.h"
#include "parts/parts.h"
#include "parts/vector_loops.h"
#include "platform/pc.h"
#include "xms/xms.h"

const std::string_view poemLines[kTextLines] = {
    " ",
    "THE STONE LIES STILL",
    "A LAMP GOES WALKING",
    "ACROSS ITS FACE",
    "EVERY GROOVE WE CUT",
    "CATCHES FIRE AND",
    "FADES AGAIN",
    "SO LIGHT REMEMBERS",
    "WHAT HANDS FORGOT",
    " ",
    " ",
};

const std::string_view blankLines[kTextLines] = {" ", " ", " ", " ", " ", " ",
                                                 " ", " ", " ", " ", " "};

namespace {

constexpr uint8_t kEndSync = 5;
// A line of the poem each 100 ticks, fading in over its first 16 and out over its last 15.
constexpr int32_t kLineTicks = 100;
constexpr int32_t kLineFadeTicks = 16;
// Mode 2 fades out over ticks 751..813 (scale 814 - t).
constexpr int32_t kFadeOutFrom = 750, kFadeOutEnd = 814;

// The mode's lines, chosen at set-up.
const std::string_view* textLines = blankLines;

uint16_t TableEntry(const uint8_t* table, int index) {
    return uint16_t(table[2 * index] | (table[2 * index + 1] << 8));
}

}  // namespace

void ResetSecondBumpState() {
    textLines = blankLines;
}

// --- the frame -------------------------------------------------------------------------------

void DisplaceImageReference(uint16_t srcSeg, uint16_t dstSeg, uint16_t tableSeg) {
    const uint8_t* src = pc::Seg(srcSeg);
    uint8_t* dst = pc::Seg(dstSeg);
    const uint8_t* table = pc::Seg(tableSeg);
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            const int p = kScreenWidth * y + x;
            const int w = int16_t(TableEntry(table, kScreenWidth * (y / 2) + x));
            dst[p] = src[((p + w) % 65536 + 65536) % 65536];
        }
    }
}

void DisplaceImage(uint16_t srcSeg, uint16_t dstSeg, uint16_t tableSeg) {
    fast::DisplaceImage(pc::Seg(srcSeg), pc::Seg(dstSeg), pc::Seg(tableSeg));
}

void DisplacedBumpFrame(int32_t windowRow, int32_t windowColumn, int16_t lightColumn,
                        int16_t lightRow) {
    XmsGetWindow(xmsHandle[2], uint32_t(windowRow * 1280 + windowColumn * 2), 0, bufSeg[1],
                 kPictureBytes);
    DisplaceImage(bufSeg[0], bufSeg[2], bufSeg[1]);
    BumpFrame(lightColumn, lightRow, bufSeg[2], bufSeg[1], bufSeg[3]);
}

void BlendWithScreenReference(uint16_t frameSeg, uint16_t dstSeg, uint16_t screenSeg) {
    const uint8_t* frame = pc::Seg(frameSeg);
    uint8_t* dst = pc::Seg(dstSeg);
    const uint8_t* screen = pc::Seg(screenSeg);
    for (uint32_t i = 0; i < kPictureBytes; ++i) {
        const uint8_t f = frame[i], s = screen[i];
        dst[i] = uint8_t((f & 0xF0) + ((f & 0x0F) + (s & 0x0F)) / 2);
    }
}

void BlendWithScreen(uint16_t frameSeg, uint16_t dstSeg, uint16_t screenSeg) {
    fast::BlendWithScreen(pc::Seg(frameSeg), pc::Seg(dstSeg), pc::Seg(screenSeg));
}

void CopyCentreFrame(uint16_t srcSeg, uint16_t dstSeg) {
    const uint8_t* src = pc::Seg(srcSeg);
    uint8_t* dst = pc::Seg(dstSeg);
    for (int y = 3; y <= 196; ++y)
        std::memcpy(dst + y * kScreenWidth + 1, src + y * kScreenWidth + 1, 318);
}

uint16_t TextShift(int32_t t) {
    const int32_t f = t % kLineTicks;
    if (f < kLineFadeTicks) return uint16_t((kLineFadeTicks - f) / 4);
    if (f > kLineTicks - kLineFadeTicks) return uint16_t((f - (kLineTicks - kLineFadeTicks)) / 4);
    return 0;
}

int SecondBumpFade(uint8_t mode, int32_t t) {
    if (mode == 1 || t <= kFadeOutFrom) return 64;
    if (t < kFadeOutEnd) return kFadeOutEnd - t;
    return -1;
}

// --- the part --------------------------------------------------------------------------------

void SecondBumpSetUp(uint8_t mode) {
    std::memset(pc::Seg(kScreenSeg), 0, kPictureBytes);

    // The text (high nibble) is a grey ramp that brightens the lit picture by up to 60.
    for (int i = 0; i < 16; ++i) std::memset(palette + 3 * i, 4 * i, 3);
    CopyGradientToTarget();
    if (mode == 1) {
        BuildGradientPalette(5, 3, 5, 60, 30, 65);
    } else {
        BuildGradientPalette(5, 3, 5, 40, 10, 75);
    }
    textLines = mode == 1 ? poemLines : blankLines;
    DoublePalettes();

    TileBackground();
    BuildLightMap();
    FillMotionTables();
}

void SecondBumpDraw(int32_t t) {
    const uint8_t k = uint8_t(t / 3);
    DisplacedBumpFrame(warpRow[k], warpColumn[k], lightX[k], lightY[k]);
    // Lines 11 and 12 (only reached when nothing ends the part before t = 1,100) do not exist:
    // nothing is drawn for them.
    const int32_t n = t / kLineTicks;
    if (n < kTextLines) {
        const std::string_view line = textLines[n];
        const uint16_t x = uint16_t((kScreenWidth - 16 * int(line.size())) / 2 - 16);
        DrawText(x, uint16_t(16 * n + 20), TextShift(t), line, bufSeg[1]);
    }
}

void SecondBumpShow(uint8_t mode, int32_t t) {
    const int scale = SecondBumpFade(mode, t);
    if (scale >= 0) SetPaletteBlend(16, 0, uint16_t(scale));
    BlendWithScreen(bufSeg[1], bufSeg[2], kScreenSeg);
    CopyCentreFrame(bufSeg[2], kScreenSeg);
    ScrollBackground();
}

void SecondBumpPart(uint8_t mode, uint16_t duration) {
    if (escapePressed) {
        TimelineEnd("entry-esc", 0);
        return;
    }
    SecondBumpSetUp(mode);
    ResetTicks();

    std::optional<RunEnd> end;
    int32_t t = 0;
    while (!end) {
        t = GetTicks();
        SecondBumpDraw(t);
        WaitRetrace();
        SecondBumpShow(mode, t);
        end = FrameEnd(t, duration, kEndSync);
    }
    std::memset(pc::Seg(kScreenSeg), 0, kPictureBytes);
    TimelineEnd(*end, t, kEndSync);
}
