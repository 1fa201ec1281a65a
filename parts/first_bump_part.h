#pragma once
// The first bump part's steps: the relief of two ring windows, lit by a wandering light spot
// (BumpFrame, which the second bump part and the opening part use as well), and the combine of
// the lit picture with itself turned by 180 degrees into the two nibble layers of the screen.
#include <cstdint>

// Motion tables, entry k for k = 0..255 (k = (t div 3) mod 256).
extern int16_t spotRow[256];     // light row, 50..150
extern int16_t spotColumn[256];  // light column, 80..240
extern int16_t ringRow[256];     // the moving window's origin row / 2, 0..50
extern int16_t ringColumn[256];  // the moving window's origin column / 2, 0..50
extern uint8_t crossFade[256];   // mode 2's blend factor, 0..32
void FillFirstBumpTables();

// Lights the 320 x 200 relief in heightSeg with the 256 x 256 map in mapSeg into all 64,000
// pixels of outSeg: with H the relief, p = 320y + x and its neighbours at 16-bit offsets,
//   nx = (floor((H[p-1] - H[p+1]) / 2) + 127) mod 256, ny likewise from H[p-320] - H[p+320],
//   u = x + 1 - lightColumn + nx, v = y - lightRow + ny (16-bit),
//   out[p] = map[256u + v] if u and v are both in 0..255, else 0.
// On a flat relief the map's centre falls at column lightColumn - 1, row lightRow.
void BumpFrame(int16_t lightColumn, int16_t lightRow, uint16_t heightSeg, uint16_t outSeg,
               uint16_t mapSeg);
void BumpFrameReference(int16_t lightColumn, int16_t lightRow, uint16_t heightSeg, uint16_t outSeg,
                        uint16_t mapSeg);

// Rows 3..194, columns 1..318 of dstSeg: screen pixel (X, Y) = src(X - 1, Y + 2) in the low
// nibble plus 16 x src(319 - X, 198 - Y), an 8-bit sum. Nothing else of dstSeg is written.
void CombineRotated(uint16_t srcSeg, uint16_t dstSeg);
void CombineRotatedReference(uint16_t srcSeg, uint16_t dstSeg);

// The relief of the frame: dst[i] = min(255, src[i] + dst[i]) for i = 0..63,999.
void SaturatingAdd(uint16_t srcSeg, uint16_t dstSeg);
void SaturatingAddReference(uint16_t srcSeg, uint16_t dstSeg);

// Mode 1's colours at tick t: the scale of this frame's upload (blend 16), fading in over
// t = 0..63 and out over 651..713, or -1 when nothing is uploaded and the last colours stay.
int FirstBumpFade(int32_t t);

// The part in its three steps: the set-up after the Esc test (screen cleared, colours, tables,
// the fixed relief in bufSeg[0], the light map in bufSeg[2]); a frame's drawing at tick t up to
// the retrace wait (the moving window in bufSeg[3], added to the fixed one, lit into bufSeg[1]);
// and after it the colours and the combine onto the screen.
void FirstBumpSetUp(uint8_t mode);
void FirstBumpDraw(int32_t t);
void FirstBumpShow(uint8_t mode, int32_t t);

void ResetFirstBumpState();
