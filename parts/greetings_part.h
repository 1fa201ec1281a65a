#pragma once
// The greetings part's steps: the drifting bump light over the scrolling tiles, seen through
// tunnelTable as the inside of a tunnel (upper half from the table, lower half its point
// mirror), and the greeting names written over it one after another.
#include <cstdint>
#include <string_view>

// Entries 0..14 the names, entry 15 a single space (it draws nothing).
inline constexpr int kGreetingCount = 16;
extern const std::string_view greetingNames[kGreetingCount];

// The column offset of the light map for k = 0..255: (6k) mod 256.
extern int16_t driftTable[256];
// The row offset of the light map: waveTable, copied from XMS at set-up.
extern int16_t wave[256];

// The bump pass with wrapping columns: for pixel p = 320y + x, neighbours at p +- 1 and
// p +- 320 modulo 65,536 inside the source,
//   gx = (floor((src[p-1] - src[p+1]) / 2) + 127) mod 256, gy likewise vertically,
//   X = x + 1 - columnOffset + gx, Y = y - rowOffset + gy (16-bit),
//   output[p] = map[(X mod 256) x 256 + Y] if Y is in 0..255, else 0.
void BumpLightWrapped(int16_t columnOffset, int16_t rowOffset, uint16_t source, uint16_t output,
                      uint16_t map);
void BumpLightWrappedReference(int16_t columnOffset, int16_t rowOffset, uint16_t source,
                               uint16_t output, uint16_t map);

// For i = 0..31,999: v = picture[table word i]; layers[i] |= v and layers[64,000 - i] |= v.
// The second write mirrors the upper 100 rows through the point (160, 99.5); offset 32,000 is
// never written and offset 64,000 (for i = 0) lies just past the picture.
void TunnelMerge(uint16_t picture, uint16_t layers, uint16_t table);
void TunnelMergeReference(uint16_t picture, uint16_t layers, uint16_t table);

// The greeting entry drawn at tick t (one every 25 ticks from t = 176, each for 8 ticks), or -1.
int GreetingAt(int32_t t);

// Every byte b of the 64,000 becomes ((b AND F0h) >> 1) AND F0h: the text's level halves and
// the low nibble (this frame's tunnel view) is cleared for the next.
void DimLayers(uint16_t layers);

// The scale of the upload at tick t: full, then fading out over t = 926..988 (989 - t), and -1
// (nothing uploaded) from t = 989 on.
int GreetingsFade(int32_t t);

// The part in its three steps: the set-up after the Esc test and the reseeding (layer buffer
// cleared, light map, background, colours and tables from XMS, screen cleared); a frame's
// drawing at tick t up to the retrace wait (the tunnel view and the greeting in bufSeg[4]); and
// after it the colours, the average with the screen, the copy onto it, the dimming and scroll.
void GreetingsSetUp();
void GreetingsDraw(int32_t t);
void GreetingsShow(int32_t t);

void ResetGreetingsState();
