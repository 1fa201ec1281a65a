#include "platform/gf1_mixer.h"

#include <algorithm>
#include <cstring>

namespace pc::gf1 {

namespace {

// A sum of voices to an output sample: sum / 2^34 rounded to the nearest integer, halves to
// even, then saturated to 16 bits (a last resort that four voices never reach).
int16_t ToOutputReference(int64_t sum) {
    int64_t q = sum >> kOutputShift;
    const int64_t rest = sum - q * (int64_t(1) << kOutputShift);
    const int64_t half = int64_t(1) << (kOutputShift - 1);
    if (rest > half || (rest == half && (q & 1))) ++q;
    return int16_t(std::clamp<int64_t>(q, INT16_MIN, INT16_MAX));
}

// The same for a sum held exactly in a double (|sum| < 2^53): scaled by 2^-34 (exact), then
// 1.5 x 2^52 added, which rounds it to an integer (halves to even, as IEEE arithmetic rounds)
// and leaves that integer in the low bits of the mantissa.
int16_t ToOutput(double sum) {
    const double rounded = sum * (1.0 / double(int64_t(1) << kOutputShift)) + 0x1.8p52;
    uint64_t bits;
    std::memcpy(&bits, &rounded, sizeof bits);
    return int16_t(std::clamp<int32_t>(int32_t(uint32_t(bits)), INT16_MIN, INT16_MAX));
}

// The fast mixer's inner loop: `frames` frames of one voice whose position stays inside its
// boundary, times its gains, into sums that stay exact integers. `memory` carries a copy of
// byte 0 after its last byte.
void MixRun(double* acc, const uint8_t* memory, uint32_t position, uint32_t step, uint32_t frames,
            double left, double right) {
#pragma GCC unroll 4
    for (double* const last = acc + 2 * frames; acc != last; acc += 2) {
        const uint32_t address = position >> kFractionBits;
        const int32_t fraction = int32_t(position & kFractionMask);
        const int32_t s0 = int8_t(memory[address]);
        const int32_t s1 = int8_t(memory[address + 1]);
        const double s = s0 * 512 + (s1 - s0) * fraction;
        acc[0] += s * left;
        acc[1] += s * right;
        position += step;
    }
}

void AddSample(double* sum, const uint8_t* memory, const Voice& v, uint32_t count) {
    const int64_t s = SampleAt(memory, v.position);
    const double left = double(s * v.gainLeft), right = double(s * v.gainRight);
    for (uint32_t i = 0; i < count; ++i) {
        sum[2 * i] += left;
        sum[2 * i + 1] += right;
    }
}

// `count` frames of a running voice, added to `sum` unless it is null.
void RunVoice(Voice& v, const uint8_t* memory, double* sum, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        const uint32_t run = StepsInside(v, count - done);
        const uint32_t step = v.Backward() ? 0u - v.Increment() : v.Increment();
        if (sum) {
            MixRun(sum + 2 * done, memory, v.position, step, run, double(v.gainLeft),
                   double(v.gainRight));
        }
        v.position += step * run;  // stays inside: no wrap
        done += run;
        if (done == count) return;
        // The step that reaches the boundary (or wraps).
        if (sum) AddSample(sum + 2 * done, memory, v, 1);
        Step(v);
        ++done;
        if (!v.Running()) {
            if (sum) AddSample(sum + 2 * done, memory, v, count - done);
            return;
        }
    }
}

}  // namespace

void MixReference(Voices& voices, int voiceCount, const uint8_t* memory, int16_t* dst,
                  uint32_t count, bool audible) {
    for (uint32_t i = 0; i < count; ++i) {
        int64_t left = 0, right = 0;
        for (int n = 0; n < voiceCount; ++n) {
            Voice& v = voices[size_t(n)];
            const int64_t s = SampleAt(memory, v.position);
            left += s * Gain(v.volume, 15 - v.pan);
            right += s * Gain(v.volume, v.pan);
            if (v.Running()) Step(v);
        }
        if (audible) {
            dst[2 * i] = ToOutputReference(left);
            dst[2 * i + 1] = ToOutputReference(right);
        }
    }
}

void MixFast(Voices& voices, int voiceCount, const uint8_t* memory, std::vector<double>& acc,
             int16_t* dst, uint32_t count, bool audible) {
    if (audible) std::fill_n(acc.data(), 2 * count, 0.0);
    int64_t constantLeft = 0, constantRight = 0;
    for (int n = 0; n < voiceCount; ++n) {
        Voice& v = voices[size_t(n)];
        if (v.Running()) {
            RunVoice(v, memory, audible ? acc.data() : nullptr, count);
        } else if (audible) {
            const int64_t s = SampleAt(memory, v.position);
            constantLeft += s * v.gainLeft;
            constantRight += s * v.gainRight;
        }
    }
    if (!audible) return;
    const double left = double(constantLeft), right = double(constantRight);
    for (uint32_t i = 0; i < count; ++i) {
        dst[2 * i] = ToOutput(acc[2 * i] + left);
        dst[2 * i + 1] = ToOutput(acc[2 * i + 1] + right);
    }
}

}  // namespace pc::gf1
