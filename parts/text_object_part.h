#pragma once
// The text-and-object part's steps: the three scenes and their meshes, the 128 pulsing colours,
// the additive text writer, and a 3D frame split at its retrace wait.
#include <cstdint>
#include <string_view>

// The colours of the 3D phase: 64-colour gradients in colours 0..63, white in 64..127.
extern uint8_t objectPalette[384];
extern uint8_t objectTargetPalette[384];
// Entry i = Round(16 sin(16 i pi / 255) + 16): the blend of the two palettes, stepped every
// 4 ticks.
extern uint8_t pulseTable[256];
void FillPulseTable();
// The names written over the spiked ball of variant 3.
inline constexpr int kCreditNames = 5;
extern const std::string_view creditNames[kCreditNames];

// View offsets, nodes, the variant's mesh and its ring of sprites at pseudo-random depths.
// False when the scene's memory is refused (nothing is then held).
bool SetupObjectScene(uint8_t variant);
// 16 rings of 20 vertices (meshVertices, texCoords 0..319) and 640 triangles: a ring of radius
// 2R around the z axis with a tube of radius 80 whose centre moves +-2W along z.
void BuildTorus(int16_t r, int16_t w);
// The same grid as a ball of radius 100 with every eighth vertex at 1.5 times the distance.
void BuildSpikeBall();

// Colours 0..63 of objectPalette: a gradient as BuildGradientPalette makes one, in 64 steps.
void BuildGradient64(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e, int16_t f);
// Uploads DAC colours 0..127 blended from objectPalette (blend 0) to objectTargetPalette (32).
void SetObjectPalette(uint8_t blend);

// Like DrawGlyph and DrawText, but each glyph pixel of level L > 0 adds 4 L to the target
// byte (modulo 256).
void AddGlyph(uint16_t x, uint16_t y, uint16_t ch, uint16_t segment);
// The same, pixel by pixel with the 16-bit offset stepping and a test per level: the reference
// AddGlyph is tested against, and its path for a glyph that wraps at the segment's end.
void AddGlyphReference(uint16_t x, uint16_t y, uint16_t ch, uint16_t segment);
void AddText(uint16_t x, uint16_t y, std::string_view text, uint16_t segment);

// The trail: each 32-bit word of the new frame added to the last one shown, shifted right by
// one and masked with 7F7F7F7Fh, goes to the screen and becomes the last one shown; `clear`
// empties the new frame behind it.
void TrailFrame(uint16_t frameSeg, uint16_t lastSeg, uint16_t screenSeg, bool clear);

// The part in its steps: the set-up after the Esc test (false: no memory for the scene); the
// still introduction of variants 1 and 2; the light and first colours of the 3D phase; a 3D
// frame's drawing at tick t up to the retrace wait; after it the trail, the colours and the
// animation for the next frame; the clean-up.
bool TextObjectSetUp(uint8_t variant);
void TextObjectIntroduction(uint8_t variant);
void TextObjectPhaseStart();
void TextObjectDraw(uint8_t variant, int32_t t);
void TextObjectShow(uint8_t variant, int32_t t);
void TextObjectCleanUp();

void ResetTextObjectState();
