#pragma once
// The pieces several effect parts build their pictures from: the tiled background that
// scrolls upwards, the light map of the bump effects, the four motion tables of the warp window
// and the light, the round glow image of the sprites, and the copy of a finished frame to the
// screen without its outer frame.
//
// Pictures are 320 x 200 bytes (pixel (x, y) at 320y + x), maps 256 x 256 (entry (r, c) at
// 256r + c); buffers are 64 KB segments addressed with 16-bit offsets.
#include <cstdint>

// --- the tiled background ------------------------------------------------------------------

// Fills rows 0..199 of bufSeg[0] with the left 64 x 64 square of textureTile (auxSeg columns
// 128..191 of rows 0..63) repeated: pixel (x, y) = auxSeg[(y mod 64) x 256 + 128 + (x mod 64)].
// Bytes 64,000 and above are not written.
void TileBackground();
// Copies row 8 of bufSeg[0] over row 199, then moves rows 1..199 up one row: after a call rows
// 198 and 199 both hold what row 8 held.
void ScrollBackground();

// --- the light map -------------------------------------------------------------------------

// lightMap at row r, column c (0..255): floor(min(r, 255 - r) x min(c, 255 - c) / 1024), 0..15;
// 0 along the edges, 15 in the middle, symmetric in r and c.
uint8_t LightMapValue(int r, int c);
// Writes lightMap into all 65,536 bytes of the segment.
void WriteLightMap(uint16_t segment);
// lightMap into bufSeg[3].
void BuildLightMap();
// Whether the 65,536 bytes at map are lightMap exactly (0), lightMap x 16 exactly (4, as the
// opening part keeps it), or anything else (-1): the bump passes then compute the map's values
// instead of looking them up.
int LightMapShift(const uint8_t* map);

// --- the motion tables ---------------------------------------------------------------------

// Entry k for k = 0..255; the parts index them with k = (t div 3) mod 256.
extern int16_t warpRow[256];     // first row of the warpTable window, 0..100
extern int16_t warpColumn[256];  // first column of the warpTable window, 0..60
extern int16_t lightY[256];      // screen row of the light's centre, 50..150
extern int16_t lightX[256];      // screen column of the light's centre, 110..210
void FillMotionTables();

// --- the glow image ------------------------------------------------------------------------

// g at row q, column l of the 64 x 64 glow image: with d the rounded distance of (q, l) from
// the centre (32, 32) taken in the top-left quarter and mirrored into the other three,
// g = 32 - min(d, 32): 31 in the 2 x 2 centre, 0 at the corners and wherever d >= 32.
uint8_t GlowValue(int q, int l);
// How a part stores the glow image: g / 4 (0..7) or g x 4 (0..124).
enum class GlowScale : uint8_t { kQuarter, kTimesFour };
// Writes the scaled glow image into columns 0..63 of rows 0..63 of the segment (row stride
// 256). Nothing else is written: the sprite filler expects the caller's rows 0..64 and columns
// 0..64 around it to be 0.
void StoreGlowSprite(uint16_t segment, GlowScale scale);

// --- the screen copy -----------------------------------------------------------------------

// Copies rows 2..197, columns 1..318 of the source picture to the target; the target's outer
// frame (rows 0, 1, 198, 199, columns 0 and 319) is left as it is.
void CopyInnerFrame(uint16_t source, uint16_t target);

// --- colours ---------------------------------------------------------------------------------

// targetPalette in the high-nibble layout from the gradient in palette: colour 16h + l gets
// colour h of palette, for h, l = 0..15.
void CopyGradientToTarget();
// Doubles every byte of palette and targetPalette (values up to 126), so that the blend of the
// two at factor 16 shows the sum of the layers' colours, limited to 63 by the upload.
void DoublePalettes();

// A 3D run whose scene memory was refused ends at once: a console line says so (the picture
// is not touched) and the timeline records "no-memory".
void SkipRunForMemory(const char* part);

void ResetBuildingBlockState();
