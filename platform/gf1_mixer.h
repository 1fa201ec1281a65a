#pragma once
// The GF1's mixers: the card frames its active voices make, as 16-bit stereo, the voices moved
// on by as many frames. Both give the same samples bit for bit; with `audible` false the voices
// only move.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/gf1_voice.h"

namespace pc::gf1 {

using Voices = std::array<Voice, kMaxVoices>;

// The reference: frame by frame, every active voice sounds the sample under its position
// times the gains its volume and pan registers give, then steps.
void MixReference(Voices& voices, int voiceCount, const uint8_t* memory, int16_t* dst,
                  uint32_t count, bool audible);

// The fast mixer: voice by voice over the block, in runs between boundaries, into `acc`
// (2 x count doubles). A stopped voice adds a constant; an unheard one only moves.
void MixFast(Voices& voices, int voiceCount, const uint8_t* memory, std::vector<double>& acc,
             int16_t* dst, uint32_t count, bool audible);

}  // namespace pc::gf1
