#pragma once
// The tables precalculated before the show, in floating point, and stored in the XMS blocks:
//   xmsHandle[0]  ringPicture   640 x 400 bytes (a 320 x 200 picture of rings, tiled 2 x 2)
//   xmsHandle[2]  warpTable     640 x 200 16-bit displacements, rows of 1,280 bytes
//   xmsHandle[3]  tunnelTable   320 x 100 16-bit texture offsets (0xFFFF = no texture)
//   xmsHandle[4]  waveTable     256 16-bit values at byte 0, the gradient palettes in the
//                               high-nibble layout at byte 2,048 and the low-nibble one at 2,816
// The builders advance the loading screen's progress bar with dots.
#include <cstdint>

inline constexpr uint32_t kWavePaletteHighOffset = 2048;
inline constexpr uint32_t kWavePaletteLowOffset = 2816;

// Rows computed since the last dot, shared by BuildWarpTable and BuildTunnelTable.
extern uint8_t progressCount;

// The ring picture, built in the 64 KB buffer at `work` and tiled twice across and down.
void BuildRingPicture(uint16_t work);
// The quarter of warpTable with columns x0..x0 + 319 and rows y0..y0 + 99 (bufSeg[1] as work).
void BuildWarpTable(uint16_t x0, uint16_t y0);
// The upper half of a tunnel seen end-on (bufSeg[1] as work).
void BuildTunnelTable();
// waveTable and the two gradient palettes of the greetings.
void BuildWaveAndPalettes();

// The level table of the rings: T[i] = Round(i (128 sin(i pi / 8) + 128) / 256).
uint8_t RingLevel(int i);

void ResetTablesState();
