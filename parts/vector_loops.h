#pragma once
// The heaviest inner loops of the 2D parts in their fast form, beside the plain references of
// the parts' own files. Each is written once with Highway for every vector width
// (vector_loops-inl.h) and compiled for every instruction set Highway builds; Highway picks the
// widest one the processor has, once, for all of them and for the renderer's fillers, and a
// call goes straight to that form. Each gives exactly the bytes of its reference: the parts'
// tests run every compiled form against it.
//
// Buffers are 64 KB segments; a picture is the first 64,000 bytes of its segment. A look-up in
// a table or a picture fetches a 32-bit word at the byte's offset and keeps the byte, so a
// look-up at offset 65,535 also reads the three bytes after the segment: the machine's memory
// has 64 KB beyond its last segment, so they always exist, and they are never used. The
// buffers written never overlap the ones read.
#include <cstdint>

namespace fast {

// The bump pass that BumpFrame (first bump part) and BumpLightWrapped (greetings part) share:
// each pixel's slope in the 320 x 200 relief picks its value from the 256 x 256 light map. For
// pixel p = 320y + x with neighbours at p - 1, p + 1, p - 320, p + 320 (16-bit offsets,
// wrapping inside the segment) and H the relief's bytes:
//   nx = (floor((H[p-1] - H[p+1]) / 2) + 127) mod 256, ny likewise with H[p-320] - H[p+320];
//   u = x + 1 - columnOffset + nx, v = y - rowOffset + ny, as 16-bit integers;
//   out[p] = map[256 (u mod 256) + v] when v is in 0..255 and, unless the columns wrap, u too;
//   otherwise 0.
// All 64,000 pixels of out are written.
void BumpPass(bool wrapColumns, int16_t columnOffset, int16_t rowOffset, const uint8_t* height,
              uint8_t* out, const uint8_t* map);

// DisplaceImage (second bump part): the table is the segment of 16-bit entries.
void DisplaceImage(const uint8_t* src, uint8_t* dst, const uint8_t* table);
// TunnelMerge (greetings part).
void TunnelMerge(const uint8_t* picture, uint8_t* layers, const uint8_t* table);
// CombineRotated (first bump part).
void CombineRotated(const uint8_t* src, uint8_t* dst);
// SaturatingAdd (first bump part).
void SaturatingAdd(const uint8_t* src, uint8_t* dst);
// BlendWithScreen (second bump part).
void BlendWithScreen(const uint8_t* frame, uint8_t* dst, const uint8_t* screen);
// AddGlyph (text-and-object part) for a glyph whose 16 rows lie inside the segment: the 128
// bytes of the glyph onto the 16 x 16 pixels from `pixels`.
void AddGlyph(const uint8_t* glyph, uint8_t* pixels);

}  // namespace fast
