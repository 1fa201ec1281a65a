#pragma once
// The second bump part's steps: the tiled picture displaced through a window of warpTable and
// bump-lit (DisplacedBumpFrame, which the opening part uses too), the average of a new frame
// with the screen (BlendWithScreen, which the greetings part uses too), and the copy of the
// frame's centre to the screen.
#include <cstdint>
#include <string_view>

// Reads the 320 x 100 window of warpTable whose top-left entry is at (windowRow, windowColumn)
// into bufSeg[1], displaces the picture in bufSeg[0] by it into bufSeg[2], and bump-lights that
// with the map in bufSeg[3] (BumpFrame), so that all 64,000 bytes of bufSeg[1] hold the lit
// picture: light-map values, or 0 outside the lit square. bufSeg[0] and bufSeg[3] are only read.
void DisplacedBumpFrame(int32_t windowRow, int32_t windowColumn, int16_t lightColumn,
                        int16_t lightRow);

// dst[320y + x] = src[(320y + x + W(y div 2, x)) mod 65,536] for the whole picture, W(j, x) the
// signed 16-bit entry at byte 2 (320j + x) of the table segment: each table row serves two
// picture rows.
void DisplaceImage(uint16_t srcSeg, uint16_t dstSeg, uint16_t tableSeg);
void DisplaceImageReference(uint16_t srcSeg, uint16_t dstSeg, uint16_t tableSeg);

// dst[i] = (F AND F0h) + ((F AND 0Fh) + (S AND 0Fh)) div 2 for the 64,000 bytes, F from the
// frame, S from the screen: the low layer averaged with what is shown, the high layer new.
void BlendWithScreen(uint16_t frameSeg, uint16_t dstSeg, uint16_t screenSeg);
void BlendWithScreenReference(uint16_t frameSeg, uint16_t dstSeg, uint16_t screenSeg);

// Copies rows 3..196, columns 1..318; the rest of dstSeg is not touched.
void CopyCentreFrame(uint16_t srcSeg, uint16_t dstSeg);

// The texts of the two modes, 11 lines of at most 20 capitals and spaces; a single space draws
// nothing. Mode 1: a space, the eight lines of the poem, two spaces.
inline constexpr int kTextLines = 11;
extern const std::string_view poemLines[kTextLines];
extern const std::string_view blankLines[kTextLines];

// The shift that fades line n = t div 100 in and out over f = t mod 100: 4 (nothing) at f = 0,
// 3..1 while it comes up, 0 for f = 13..87, 1..3 while it goes.
uint16_t TextShift(int32_t t);

// The scale of the upload (blend 16) at tick t: mode 1 always full; mode 2 full until t = 750,
// then fading out (814 - t), and from t = 814 on -1: nothing is uploaded.
int SecondBumpFade(uint8_t mode, int32_t t);

// The part in its three steps: the set-up after the Esc test (screen cleared, colours, the
// mode's text, background, light map, motion tables); a frame's drawing at tick t up to the
// retrace wait (the lit picture and the text in bufSeg[1]); and after it the colours, the
// average with the screen, the copy onto it and the scroll.
void SecondBumpSetUp(uint8_t mode);
void SecondBumpDraw(int32_t t);
void SecondBumpShow(uint8_t mode, int32_t t);

void ResetSecondBumpState();
