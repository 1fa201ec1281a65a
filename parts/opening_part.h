#pragma once
// The opening part's steps: the scene of the built-in mesh with its ring of glow sprites, the
// two-layer colour mix, and a frame split at its retrace wait.
#include <cstdint>

// View offsets, nodes, the built-in mesh and the 16 sprite vertices around it. False when the
// scene's memory is refused (nothing is then held).
bool SetupOpeningScene();

// Uploads all 256 colours: palette (the object layer) scaled by a / 64 and targetPalette (the
// background layer) by b / 64, each rounded down, their sum halved and limited to 63.
void SetPaletteMix(uint8_t a, uint8_t b);
// The 768 bytes SetPaletteMix uploads.
void MixPalette(uint8_t a, uint8_t b, uint8_t out[768]);

// The colours of the frame at tick t: the two factors of this frame's upload, or false when
// nothing is uploaded and the DAC keeps the last colours.
bool OpeningColours(int32_t t, uint8_t& a, uint8_t& b);

// The part in its steps: the set-up after the Esc test (false: no memory for the scene); a
// frame's drawing at tick t up to the retrace wait (background and object in bufSeg[1]); after
// it the copy to the screen, the colours, the scroll and the object's turn for the next frame;
// and the clean-up.
bool OpeningSetUp();
void OpeningDraw(int32_t t);
void OpeningShow(int32_t t);
void OpeningCleanUp();
