#pragma once
// The GF1's voices: the card's fixed-point formats, a voice's registers, and how a voice
// steps through card memory and sounds. Shared by the card's registers (gf1.cpp) and its
// mixers (gf1_mixer.cpp); inline, since the mixers' inner loops use them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace pc::gf1 {

// --- fixed-point formats -------------------------------------------------------------------------

// Positions are 20.9: a card byte address in bits 28..9 and a fraction of 1/512 sample below.
// The card's address adder is 29 bits wide, so positions wrap at 20 address bits.
inline constexpr int kFractionBits = 9;
inline constexpr uint32_t kFractionMask = (1u << kFractionBits) - 1;
inline constexpr uint32_t kPositionMask = (1u << 29) - 1;
inline constexpr uint32_t kMemoryBytes = 1u << 20;
inline constexpr uint32_t kAddressMask = kMemoryBytes - 1;

// A voice's gain is its volume (Q24, below 2^24) times its pan gain (Q16, at most 2^16) with the
// product's low 9 bits dropped: Q31, below 2^31. The interpolated sample s is in 1/512 steps
// (|s| <= 2^16), so s x gain stays below 2^47 and a sum of 32 voices below 2^52: exact integers
// even in a double, which lets the fast mixer multiply both channels at once. The output drops
// 34 bits: one voice at full scale, full volume and hard pan gives 2^47 >> 34 = 8,192, a quarter
// of the 16-bit range, so four voices at the card's full volume never clip, even all panned to
// one side.
inline constexpr int kVolumeBits = 24, kPanBits = 16, kGainBits = 31;
inline constexpr int kOutputShift = 34;
static_assert(kOutputShift == kFractionBits + kGainBits - 6,
              "a voice at full volume and hard pan sounds its 8-bit sample times 64");

inline constexpr int kMaxVoices = 32;

// Voice control, register 00h (read as 80h). Bit 2 (16-bit samples) is kept and read back; the
// voice plays its memory as 8-bit samples all the same.
inline constexpr uint8_t kStopped = 0x01;  // the voice is stopped (also set by the card at the end)
inline constexpr uint8_t kStop = 0x02;     // stop the voice
inline constexpr uint8_t kLoop = 0x08;     // loop between loop start and end
inline constexpr uint8_t kBidirectional = 0x10;  // loops reverse the direction at both ends
inline constexpr uint8_t kIrqEnable = 0x20;      // reaching an end raises the voice's IRQ
inline constexpr uint8_t kBackward = 0x40;       // the position decreases
inline constexpr uint8_t kIrqPending = 0x80;     // read only: the voice's IRQ waits
inline constexpr uint8_t kStoppedBits = kStopped | kStop;

// An address register pair: the high word holds address bits 19..7 in its bits 12..0, the low
// word address bits 6..0 in bits 15..9 and the fraction in bits 8..0. In 20.9 that is simply
// position bits 28..16 and 15..0.
inline uint32_t WithHigh(uint32_t position, uint16_t high) {
    return (position & 0xFFFF) | (uint32_t(high & 0x1FFF) << 16);
}
inline uint32_t WithLow(uint32_t position, uint16_t low) {
    return (position & ~0xFFFFu) | low;
}
inline uint16_t HighOf(uint32_t position) {
    return uint16_t(position >> 16);
}
inline uint16_t LowOf(uint32_t position) {
    return uint16_t(position);
}

// Constant-power pan law, Q16: a voice at pan p (0 left .. 15 right) has the right gain
// sqrt(p / 15) and the left gain sqrt((15 - p) / 15), entries p and 15 - p of this table.
inline const std::array<uint32_t, 16>& PanTable() {
    static const std::array<uint32_t, 16> table = [] {
        std::array<uint32_t, 16> t{};
        for (int p = 0; p < 16; ++p) t[p] = uint32_t(std::lround(std::sqrt(p / 15.0) * 65536.0));
        return t;
    }();
    return table;
}

// The current volume (09h) read as the card's semi-logarithmic number: bits 15..12 an exponent
// e, bits 11..4 a mantissa m, worth (256 + m) x 2^e, Q24 (FFFh reads as 0.998). Each mantissa
// step is 1/256 of an octave's width, about 0.0235 dB on average.
inline int64_t VolumeLinear(uint16_t volume) {
    const uint32_t exponent = volume >> 12, mantissa = (volume >> 4) & 0xFF;
    return int64_t((256 + mantissa) << exponent);
}

// Q31 gain of a voice at this volume through one pan table entry.
inline int64_t Gain(uint16_t volume, int panEntry) {
    return (VolumeLinear(volume) * PanTable()[size_t(panEntry)]) >>
           (kVolumeBits + kPanBits - kGainBits);
}

// The sample under a position: linear interpolation between the byte there and the next one
// (the card interpolates towards the next byte in memory, not the loop's first).
inline int32_t SampleAt(const uint8_t* memory, uint32_t position) {
    const uint32_t address = position >> kFractionBits;
    const int32_t fraction = int32_t(position & kFractionMask);
    const int32_t s0 = int8_t(memory[address]);
    const int32_t s1 = int8_t(memory[(address + 1) & kAddressMask]);
    return s0 * 512 + (s1 - s0) * fraction;
}

struct Voice {
    uint8_t control = kStoppedBits;  // 00h; bit 7 is irqPending
    uint16_t frequency = 0;          // 01h: 1/1024 sample per card frame, bits 15..1
    uint32_t loopStart = 0;          // 02h/03h, 20.9
    uint32_t end = 0;                // 04h/05h, 20.9
    uint32_t position = 0;           // 0Ah/0Bh, 20.9
    uint16_t volume = 0;             // 09h
    uint8_t pan = 7;                 // 0Ch: 0 left .. 15 right
    // Volume ramp registers 06h..08h and 0Dh: kept and read back, ramps are not run.
    uint8_t rampRate = 0, rampStart = 0, rampEnd = 0, rampControl = kStoppedBits;
    bool irqPending = false;
    int64_t gainLeft = Gain(0, 8), gainRight = Gain(0, 7);  // Q31, from volume and pan

    bool Running() const { return (control & kStoppedBits) == 0; }
    bool Backward() const { return (control & kBackward) != 0; }
    uint32_t Increment() const { return uint32_t(frequency >> 1); }  // 20.9 per card frame
    void UpdateGains() {
        gainLeft = Gain(volume, 15 - pan);
        gainRight = Gain(volume, pan);
    }

    // The voice's own registers: 00h..0Dh written, read back as 80h..8Dh.
    void WriteRegister(uint8_t reg, uint16_t value);
    uint16_t ReadRegister(uint8_t reg) const;
};

// The position has stepped onto or past its end (forward) or loop start (backward): loop (the
// overshoot carried into the loop, so a loop lasts exactly its length), reverse, or stop there.
inline void Boundary(Voice& v) {
    if (v.control & kIrqEnable) v.irqPending = true;
    const bool backward = v.Backward();
    if (!(v.control & kLoop)) {
        v.position = backward ? v.loopStart : v.end;
        v.control |= kStopped;
        return;
    }
    const uint32_t length = v.end > v.loopStart ? v.end - v.loopStart : 0;
    const uint32_t over = backward ? v.loopStart - v.position : v.position - v.end;
    const uint32_t rest = length > 0 ? over % length : 0;
    if (v.control & kBidirectional) {
        v.control ^= kBackward;
        v.position = backward ? v.loopStart + rest : v.end - rest;
    } else {
        v.position = backward ? v.end - rest : v.loopStart + rest;
    }
}

// One card frame of a running voice: the position moves by the increment and is checked
// against the boundary ahead of it.
inline void Step(Voice& v) {
    const uint32_t increment = v.Increment();
    if (v.Backward()) {
        v.position = (v.position - increment) & kPositionMask;
        if (v.position <= v.loopStart) Boundary(v);
    } else {
        v.position = (v.position + increment) & kPositionMask;
        if (v.position >= v.end) Boundary(v);
    }
}

// How many of the next `limit` steps leave the position strictly inside its boundary, without
// wrapping: those steps need no check.
inline uint32_t StepsInside(const Voice& v, uint32_t limit) {
    uint32_t room;
    if (v.Backward()) {
        if (v.position <= v.loopStart) return 0;
        room = v.position - v.loopStart - 1;
    } else {
        if (v.position >= v.end) return 0;
        room = v.end - v.position - 1;
    }
    const uint32_t increment = v.Increment();
    return increment == 0 ? limit : std::min(limit, room / increment);
}

}  // namespace pc::gf1
