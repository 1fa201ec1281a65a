#pragma once
// The synthesizer that renders the music's samples from their parameters (song_source.h):
// band-limited oscillators, noise, envelopes, state-variable filters and soft saturation,
// quantised to 8-bit signed bytes as the card plays them.
//
// A layer line: `layer WAVE KEY VALUE ...`, WAVE one of
//   sine saw square triangle pulse  band-limited (no harmonic above 95 % of half the rate)
//   noise                           white noise (periodic in a loop)
//   metal                           six square waves at inharmonic ratios (cymbals, hats)
// keys (times in seconds, pitches in Hz or as names A4, C#5, Eb3; lists with commas):
//   pitch P[,P..]  one oscillator per pitch          to P, sweep S  glide towards P, time S
//   level L        (1)                                delay S        starts S late
//   attack S       linear rise                        hold S         full level before decay
//   decay S        exponential, time constant S       sustain L      level the decay goes to
//   voices N       unison copies per pitch            detune C       spread of them in cents
//   width W        pulse width 0..1 (0.5)             seed N         noise seed
//   lowpass HZ, highpass HZ, bandpass HZ, q Q        a fixed filter on the layer
// A filter line: `filter MODE hz HZ [to HZ sweep S] [q Q]` on the sum of the layers, MODE one
// of lowpass, highpass, bandpass; the cutoff glides like a pitch.
//
// Bounds, checked before anything is rendered: pitches (and `to`) 20..20,000 Hz, at most 16 of
// them a layer; filter cutoffs 1..1,000,000 Hz (held below half the rate); and a layer's work,
// the harmonic steps of all its oscillators (pitches x unison copies x six for metal, each
// summing its harmonics up to the band limit at its lowest pitch, for every value rendered), at
// most kMaxLayerWork: a layer that asks for more is refused with the number it asks for.
//
// Looped samples: every parameter holds the value it has 20 ms before the loop starts, each
// oscillator is tuned to a whole number of cycles in the loop (unison copies kept apart) and
// noise repeats with the loop's period, so the loop's last byte runs on into its first. The
// loop's length therefore tunes it: N bytes at rate R give pitches in steps of R / N Hz.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/song_source.h"

namespace tools {

inline constexpr double kMinPitchHz = 20;
inline constexpr double kMaxPitchHz = 20000;
inline constexpr size_t kMaxPitches = 16;
inline constexpr double kMaxCutoffHz = 1e6;
// About half a second of rendering; the show's music asks for at most 1e6 a layer.
inline constexpr double kMaxLayerWork = 1e8;

struct SynthesizedSample {
    std::vector<int8_t> data;
    // Module fields: the card wraps a looping voice when it reaches start + loopEnd - 1, so
    // the loop's period is loopEnd - loopStart - 1 bytes; the byte at the wrap repeats the
    // loop's first (the card interpolates towards it) and one spare byte follows, which the
    // loader overwrites with 0.
    uint16_t loopStart = 0, loopEnd = 0;
    double rateHz = 0;
    // Loops: how far the value after the loop's last byte lies from the loop's first, in
    // steps of the quantised bytes, before rounding (0 = seamless).
    double seamError = 0;
    // Loops: the largest change of pitch, in cents, that fitting whole cycles into the loop
    // made to an oscillator (unison copies against their own detuned pitch; metal not counted).
    double retuneCents = 0;
};

// The playback rate of a tracker note at finetune 0: 7,159,090 / (2 x period) Hz.
double TrackerNoteRateHz(int noteIndex);

// A pitch given as Hz ("440") or as a name ("A4" = 440 Hz, "C#5", "Eb3"); throws when neither.
double PitchHz(const std::string& text);

// Throws std::runtime_error naming the source line for unknown waves, keys or bad values.
SynthesizedSample SynthesizeSample(const SampleSource& source);

}  // namespace tools
