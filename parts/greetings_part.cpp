// The greetings part: the scrolling tiles, bump-lit by a light that drifts sideways without end
// and swings up and down, seen through tunnelTable as the inside of a tunnel and averaged with
// the frame before; over it the greeting names, one every 25 ticks, right-aligned across the
// middle and fading out frame by frame.
#include "parts/greetings_part.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/font.h"
#include "base/globals.h"
#include "base/palette.h"
#include "base/random.h"
#include "base/screen.h"
#include "base/tick_clock.h"
#include "base/timeline.h"
#include "parts/building_blocks.h"
#include "parts/parts.h"
#include "parts/second_bump_part.h"
#include "parts/vector_loops.h"
#include "platform/pc.h"
#include "xms/xms.h"

const std::string_view greetingNames[kGreetingCount] = {
    "AMBER QUILL",  "NINE HOLLOWS",  "VELVET ORBIT",      "TIN LANTERN",
    "MOSSGLASS",    "KELP AND KITE", "OWL CIRCUIT",       "BRASS LAGOON",
    "QUARTZWINDER", "PEBBLE ARRAY",  "LUMEN DRIFTERS",    "ZINC MERIDIAN",
    "FERN OCTAVE",  "YEW",           "THE SALTMARSH TEN", " ",
};

int16_t driftTable[256];
int16_t wave[256];

namespace {

constexpr int kHalfEntries = 32000;  // the table covers the upper 100 rows

// Where the stored tables lie in xmsHandle[4].
constexpr uint32_t kWaveTableAt = 0;
constexpr uint32_t kHighGradientAt = 2048;
constexpr uint32_t kLowGradientAt = 2816;

constexpr int32_t kFirstGreeting = 175;  // names appear from the tick after this
constexpr int32_t kGreetingPeriod = 25;
constexpr int32_t kGreetingTicks = 8;
constexpr int32_t kEndDelay = 175;  // the loop runs until t > tickLimit + 175
constexpr int32_t kFadeFrom = 925, kDark = 989;

uint16_t Word(const uint8_t* bytes, int index) {
    return uint16_t(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

// Copies bytes of xmsHandle[4] into a table of the program, through bufSeg[1], which the
// frame loop overwrites anyway.
void ReadStored(uint32_t offset, void* into, uint32_t bytes) {
    XmsGet(xmsHandle[4], offset, 0, bufSeg[1], bytes);
    std::memcpy(into, pc::Seg(bufSeg[1]), bytes);
}

}  // namespace

void ResetGreetingsState() {
    std::fill(std::begin(driftTable), std::end(driftTable), int16_t(0));
    std::fill(std::begin(wave), std::end(wave), int16_t(0));
}

// --- the tunnel view -------------------------------------------------------------------------

void BumpLightWrappedReference(int16_t columnOffset, int16_t rowOffset, uint16_t source,
                               uint16_t output, uint16_t map) {
    const uint8_t* src = pc::Seg(source);
    uint8_t* out = pc::Seg(output);
    const uint8_t* lights = pc::Seg(map);
    auto floorHalf = [](int d) { return d >= 0 ? d / 2 : -((1 - d) / 2); };
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            const int p = kScreenWidth * y + x;
            auto at = [&](int offset) { return src[(offset + 65536) % 65536]; };
            const int gx = (floorHalf(at(p - 1) - at(p + 1)) + 127 + 256) % 256;
            const int gy =
                (floorHalf(at(p - kScreenWidth) - at(p + kScreenWidth)) + 127 + 256) % 256;
            const int16_t X = int16_t(x + 1 - columnOffset + gx);
            const int16_t Y = int16_t(y - rowOffset + gy);
            const int column = (X % 256 + 256) % 256;
            out[p] = (0 <= Y && Y <= 255) ? lights[column * 256 + Y] : 0;
        }
    }
}

void BumpLightWrapped(int16_t columnOffset, int16_t rowOffset, uint16_t source, uint16_t output,
                      uint16_t map) {
    fast::BumpPass(true, columnOffset, rowOffset, pc::Seg(source), pc::Seg(output), pc::Seg(map));
}

void TunnelMergeReference(uint16_t picture, uint16_t layers, uint16_t table) {
    const uint8_t* pic = pc::Seg(picture);
    uint8_t* lay = pc::Seg(layers);
    const uint8_t* entries = pc::Seg(table);
    for (int i = 0; i < kHalfEntries; ++i) {
        const uint8_t v = pic[Word(entries, i)];
        lay[i] |= v;
        lay[kPictureBytes - i] |= v;
    }
}

void TunnelMerge(uint16_t picture, uint16_t layers, uint16_t table) {
    fast::TunnelMerge(pc::Seg(picture), pc::Seg(layers), pc::Seg(table));
}

// --- the greetings ---------------------------------------------------------------------------

int GreetingAt(int32_t t) {
    if (t <= kFirstGreeting || t % kGreetingPeriod >= kGreetingTicks) return -1;
    const int32_t n = (t - kFirstGreeting) / kGreetingPeriod;
    return n < kGreetingCount ? int(n) : -1;
}

void DimLayers(uint16_t layers) {
    uint8_t* lay = pc::Seg(layers);
    for (uint32_t i = 0; i < kPictureBytes; ++i) lay[i] = uint8_t(((lay[i] & 0xF0) >> 1) & 0xF0);
}

int GreetingsFade(int32_t t) {
    if (kFadeFrom < t && t < kDark) return kDark - t;
    if (t < kDark) return 64;
    return -1;
}

// --- the part --------------------------------------------------------------------------------

void GreetingsSetUp() {
    std::memset(pc::Seg(bufSeg[4]), 0, 65536);
    BuildLightMap();
    TileBackground();

    // Both stored gradients, doubled: blend 16 then shows the sum of their colours.
    ReadStored(kHighGradientAt, targetPalette, 768);
    ReadStored(kLowGradientAt, palette, 768);
    DoublePalettes();

    uint8_t waveBytes[512];
    ReadStored(kWaveTableAt, waveBytes, sizeof waveBytes);
    for (int i = 0; i < 256; ++i) {
        wave[i] = int16_t(Word(waveBytes, i));
        driftTable[i] = int16_t((6 * i) % 256);
    }
    std::memset(pc::Seg(kScreenSeg), 0, kPictureBytes);
}

void GreetingsDraw(int32_t t) {
    const uint8_t k = uint8_t(t / 2);
    BumpLightWrapped(driftTable[k], wave[k], bufSeg[0], bufSeg[2], bufSeg[3]);
    pc::Seg(bufSeg[2])[65535] = 0;  // the table's 0xFFFF entries read black
    // Re-read every frame: the composed picture of the frame before overwrote it.
    XmsGet(xmsHandle[3], 0, 0, bufSeg[1], kPictureBytes);
    TunnelMerge(bufSeg[2], bufSeg[4], bufSeg[1]);
    const int n = GreetingAt(t);
    if (n >= 0) {
        const std::string_view name = greetingNames[n];
        DrawText(uint16_t(288 - 16 * int(name.size())), 92, 0, name, bufSeg[4]);
    }
}

void GreetingsShow(int32_t t) {
    // Brighter the higher the light swings: 8 at the smallest row offset (6), 0 at the largest
    // (134); >> is the floor.
    const uint16_t o = uint16_t(8 - ((wave[uint8_t(t / 2)] - 6) >> 4));
    const int scale = GreetingsFade(t);
    if (scale >= 0) SetPaletteBlend(16, o, uint16_t(scale));
    BlendWithScreen(bufSeg[4], bufSeg[1], kScreenSeg);
    CopyInnerFrame(bufSeg[1], kScreenSeg);
    DimLayers(bufSeg[4]);
    ScrollBackground();
}

void GreetingsPart(uint8_t /*variant*/, uint16_t tickLimit) {
    if (escapePressed) {
        TimelineEnd("entry-esc", 0);
        return;
    }
    // Nothing here draws from the generator; the next draws are the text-object part's.
    Randomize();
    GreetingsSetUp();
    ResetTicks();

    const int32_t lastTick = int32_t(tickLimit) + kEndDelay;
    std::optional<RunEnd> end;
    int32_t t = 0;
    while (!end) {
        t = GetTicks();
        GreetingsDraw(t);
        WaitRetrace();
        GreetingsShow(t);
        end = FrameEnd(t, lastTick);
    }
    TimelineEnd(*end, t);
}
