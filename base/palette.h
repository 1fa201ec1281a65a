#pragma once
// Screen and palette primitives of mode 13h, and the two-layer colour convention: a pixel's
// low and high nibbles are separate 4-bit layers, each seen through its own palette layout.
//   low-nibble layout:  all 16 banks hold the same 16 colours (colour 16h + l shows l);
//   high-nibble layout: bank h holds one colour 16 times (colour 16h + l shows h).
#include <cstdint>

extern uint8_t palette[768];         // the working palette (low-nibble layout)
extern uint8_t targetPalette[768];   // the blend target (high-nibble layout)
extern uint8_t picturePalette[768];  // the colours of the last GIF unpacked

// Returns at the beginning of the next vertical retrace.
void WaitRetrace();
// Uploads palette blended towards targetPalette: blend 0 shows palette, 32 targetPalette.
void SetPaletteBlend(uint16_t blend, uint16_t offset, uint16_t scale);
// Uploads picturePalette scaled (scale/64), then lifted by offset, limited to 63.
void SetPaletteScaled(uint16_t scale, uint16_t offset);
// Builds a 16-colour gradient into colours 0..15 of palette and repeats it in all banks.
void BuildGradientPalette(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e, int16_t f);
int16_t Clamp63(int16_t v);
// Round to the nearest integer, halves away from zero.
int32_t RoundHalfAway(double v);

// Writes the 768 bytes to the DAC, colour 0 red first.
void UploadPalette(const uint8_t* colours);

void ResetPaletteState();
