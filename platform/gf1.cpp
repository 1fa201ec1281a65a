#include "platform/gf1.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace pc {

namespace {

// --- fixed-point formats -------------------------------------------------------------------------

// Positions are 20.9: a card byte address in bits 28..9 and a fraction of 1/512 sample below.
// The card's address adder is 29 bits wide, so positions wrap at 20 address bits.
constexpr int kFractionBits = 9;
constexpr uint32_t kFractionMask = (1u << kFractionBits) - 1;
constexpr uint32_t kPositionMask = (1u << 29) - 1;
constexpr uint32_t kMemoryBytes = 1u << 20;
constexpr uint32_t kAddressMask = kMemoryBytes - 1;

// A voice's gain is its volume (Q24, below 2^24) times its pan gain (Q16, at most 2^16) with the
// product's low 9 bits dropped: Q31, below 2^31. The interpolated sample s is in 1/512 steps
// (|s| <= 2^16), so s x gain stays below 2^47 and a sum of 32 voices below 2^52: exact integers
// even in a double, which lets the fast mixer multiply both channels at once. The output drops
// 34 bits: one voice at full scale, full volume and hard pan gives 2^47 >> 34 = 8,192, a quarter
// of the 16-bit range, so four voices at the card's full volume never clip, even all panned to
// one side.
constexpr int kVolumeBits = 24, kPanBits = 16, kGainBits = 31;
constexpr int kOutputShift = 34;
static_assert(kOutputShift == kFractionBits + kGainBits - 6,
              "a voice at full volume and hard pan sounds its 8-bit sample times 64");

// The card's frame clock: 617,400 Hz divided by the active voices. Output samples are 14 ticks
// of it apart (44,100 Hz), card frames one tick per active voice.
constexpr int64_t kTicksPerSample = 14;
constexpr int kMinVoices = 14, kMaxVoices = 32;

constexpr uint32_t kBlockFrames = 1024;  // rendered at a time

// Voice control, register 00h (read as 80h). Bit 2 (16-bit samples) is kept and read back; the
// voice plays its memory as 8-bit samples all the same.
constexpr uint8_t kStopped = 0x01;        // the voice is stopped (also set by the card at the end)
constexpr uint8_t kStop = 0x02;           // stop the voice
constexpr uint8_t kLoop = 0x08;           // loop between loop start and end
constexpr uint8_t kBidirectional = 0x10;  // loops reverse the direction at both ends
constexpr uint8_t kIrqEnable = 0x20;      // reaching an end raises the voice's IRQ
constexpr uint8_t kBackward = 0x40;       // the position decreases
constexpr uint8_t kIrqPending = 0x80;     // read only: the voice's IRQ waits
constexpr uint8_t kStoppedBits = kStopped | kStop;

// Reset register 4Ch.
constexpr uint8_t kRun = 0x01;    // 0 holds the synthesizer in reset
constexpr uint8_t kDacOn = 0x02;  // the output DAC
// Mix control 2X0h.
constexpr uint8_t kLineOutOff = 0x02;

// IRQ status 2X6h and IRQ source 8Fh.
constexpr uint8_t kStatusWaveIrq = 0x20;
constexpr uint8_t kSourceNoWaveIrq = 0x80, kSourceNoRampIrq = 0x40, kSourceSet = 0x20;

// A register's value in the 16-bit data port: word registers fill it; byte registers sit in its
// high byte (3X5h).
bool IsWordRegister(uint8_t reg) {
    if (reg < 0x10 || (reg >= 0x80 && reg < 0x90)) {
        switch (reg & 0x0F) {
            case 0x1:
            case 0x2:
            case 0x3:
            case 0x4:
            case 0x5:
            case 0x9:
            case 0xA:
            case 0xB:
                return true;
            default:
                return false;
        }
    }
    return reg == 0x42 || reg == 0x43;
}

// An address register pair: the high word holds address bits 19..7 in its bits 12..0, the low
// word address bits 6..0 in bits 15..9 and the fraction in bits 8..0. In 20.9 that is simply
// position bits 28..16 and 15..0.
uint32_t WithHigh(uint32_t position, uint16_t high) {
    return (position & 0xFFFF) | (uint32_t(high & 0x1FFF) << 16);
}
uint32_t WithLow(uint32_t position, uint16_t low) {
    return (position & ~0xFFFFu) | low;
}
uint16_t HighOf(uint32_t position) {
    return uint16_t(position >> 16);
}
uint16_t LowOf(uint32_t position) {
    return uint16_t(position);
}

// Constant-power pan law, Q16: a voice at pan p (0 left .. 15 right) has the right gain
// sqrt(p / 15) and the left gain sqrt((15 - p) / 15), entries p and 15 - p of this table.
const std::array<uint32_t, 16>& PanTable() {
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
int64_t VolumeLinear(uint16_t volume) {
    const uint32_t exponent = volume >> 12, mantissa = (volume >> 4) & 0xFF;
    return int64_t((256 + mantissa) << exponent);
}

// Q31 gain of a voice at this volume through one pan table entry.
int64_t Gain(uint16_t volume, int panEntry) {
    return (VolumeLinear(volume) * PanTable()[size_t(panEntry)]) >>
           (kVolumeBits + kPanBits - kGainBits);
}

// The sample under a position: linear interpolation between the byte there and the next one
// (the card interpolates towards the next byte in memory, not the loop's first).
int32_t SampleAt(const uint8_t* memory, uint32_t position) {
    const uint32_t address = position >> kFractionBits;
    const int32_t fraction = int32_t(position & kFractionMask);
    const int32_t s0 = int8_t(memory[address]);
    const int32_t s1 = int8_t(memory[(address + 1) & kAddressMask]);
    return s0 * 512 + (s1 - s0) * fraction;
}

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
};

// The position has stepped onto or past its end (forward) or loop start (backward): loop (the
// overshoot carried into the loop, so a loop lasts exactly its length), reverse, or stop there.
void Boundary(Voice& v) {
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
void Step(Voice& v) {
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
uint32_t StepsInside(const Voice& v, uint32_t limit) {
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

}  // namespace

// --- the card ------------------------------------------------------------------------------------

struct Gf1::Card {
    Card(const Clock& c, AudioOut& o, uint16_t base)
        : clock(c), out(o), basePort(base), memory(kMemoryBytes + 1, 0) {
        acc.resize(2 * kBlockFrames);
        frames.resize(2 * kBlockFrames);
        output.resize(2 * kBlockFrames);
        samples = out.SamplesDone();
        nextFrameTick = kTicksPerSample * samples;
    }

    const Clock& clock;
    AudioOut& out;
    const uint16_t basePort;

    // Card memory, with a copy of byte 0 after the last byte for the interpolation's next byte.
    std::vector<uint8_t> memory;
    std::array<Voice, kMaxVoices> voices{};

    uint8_t voiceSelect = 0;      // 3X2h
    uint8_t registerSelect = 0;   // 3X3h
    uint8_t dataLow = 0;          // 3X4h written as a byte, waiting for its high byte
    uint8_t mixControl = 0;       // 2X0h
    uint8_t activeVoices = 0xCD;  // 0Eh: bits 5..0 = voices - 1 (14 at power-on)
    uint8_t reset = 0;            // 4Ch: held in reset at power-on
    uint32_t memoryAddress = 0;   // 43h (bits 15..0), 44h (bits 23..16)
    // Global registers the card keeps but does not act on: DMA control 41h and address 42h,
    // timer control 45h and counts 46h/47h, sampling rate 48h and control 49h, joystick 4Bh.
    uint8_t dmaControl = 0, timerControl = 0, timer1 = 0, timer2 = 0, samplingRate = 0,
            samplingControl = 0, joystickTrim = 0;
    uint16_t dmaAddress = 0;

    bool reference = false;
    int64_t samples = 0;            // output samples rendered
    int64_t nextFrameTick = 0;      // 617,400 Hz tick at which the next card frame starts
    std::array<int16_t, 2> held{};  // the last card frame, held until the next one
    std::vector<double> acc;
    std::vector<int16_t> frames, output;

    int ActiveVoices() const {
        return std::clamp((activeVoices & 0x3F) + 1, kMinVoices, kMaxVoices);
    }
    Voice& Selected() { return voices[voiceSelect & 0x1F]; }

    // --- sound ----------------------------------------------------------------------------------

    void CatchUp() { RenderUntil(clock.Now()); }

    void RenderUntil(Time t) {
        const int64_t target = SampleAtOrAfter(std::max<Time>(t, 0));
        while (samples < target) {
            const uint32_t n = uint32_t(std::min<int64_t>(target - samples, kBlockFrames));
            RenderBlock(n);
            out.Push(output.data(), n);
            samples += n;
        }
    }

    // Output samples samples..samples+n-1: each sounds the last card frame that started at or
    // before it (with 14 voices, frame and sample coincide).
    void RenderBlock(uint32_t n) {
        const int voiceCount = ActiveVoices();
        const int64_t lastTick = kTicksPerSample * (samples + n - 1);
        const uint32_t count =
            nextFrameTick <= lastTick ? uint32_t((lastTick - nextFrameTick) / voiceCount + 1) : 0;
        if (voiceCount == kMinVoices && nextFrameTick == kTicksPerSample * samples) {
            RenderFrames(output.data(), n);
            nextFrameTick += int64_t(voiceCount) * n;
            held = {output[2 * n - 2], output[2 * n - 1]};
            return;
        }
        RenderFrames(frames.data(), count);
        int64_t tick = nextFrameTick;
        uint32_t f = 0;
        for (uint32_t j = 0; j < n; ++j) {
            const int64_t at = kTicksPerSample * (samples + j);
            for (; f < count && tick <= at; ++f, tick += voiceCount) {
                held = {frames[2 * f], frames[2 * f + 1]};
            }
            output[2 * j] = held[0];
            output[2 * j + 1] = held[1];
        }
        nextFrameTick = tick;
    }

    // `count` card frames into `dst`. In reset the voices stand still and the card is silent;
    // with the DAC or the line out off (or nobody listening) the voices run unheard.
    void RenderFrames(int16_t* dst, uint32_t count) {
        if (reset & kRun) {
            const bool audible = out.HasSinks() && (reset & kDacOn) && !(mixControl & kLineOutOff);
            if (reference) {
                MixReference(dst, count, audible);
            } else {
                MixFast(dst, count, audible);
            }
            if (audible) return;
        }
        std::fill_n(dst, 2 * count, int16_t(0));
    }

    // The reference: frame by frame, every active voice sounds the sample under its position
    // times the gains its volume and pan registers give, then steps.
    void MixReference(int16_t* dst, uint32_t count, bool audible) {
        const int voiceCount = ActiveVoices();
        for (uint32_t i = 0; i < count; ++i) {
            int64_t left = 0, right = 0;
            for (int n = 0; n < voiceCount; ++n) {
                Voice& v = voices[size_t(n)];
                const int64_t s = SampleAt(memory.data(), v.position);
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

    // The fast mixer: voice by voice over the block, in runs between boundaries. A stopped voice
    // adds a constant; an unheard one only moves.
    void MixFast(int16_t* dst, uint32_t count, bool audible) {
        if (audible) std::fill_n(acc.data(), 2 * count, 0.0);
        int64_t constantLeft = 0, constantRight = 0;
        const int voiceCount = ActiveVoices();
        for (int n = 0; n < voiceCount; ++n) {
            Voice& v = voices[size_t(n)];
            if (v.Running()) {
                RunVoice(v, audible ? acc.data() : nullptr, count);
            } else if (audible) {
                const int64_t s = SampleAt(memory.data(), v.position);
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

    // `count` frames of a running voice, added to `sum` unless it is null.
    void RunVoice(Voice& v, double* sum, uint32_t count) {
        uint32_t done = 0;
        while (done < count) {
            const uint32_t run = StepsInside(v, count - done);
            const uint32_t step = v.Backward() ? 0u - v.Increment() : v.Increment();
            if (sum) {
                MixRun(sum + 2 * done, memory.data(), v.position, step, run, double(v.gainLeft),
                       double(v.gainRight));
            }
            v.position += step * run;  // stays inside: no wrap
            done += run;
            if (done == count) return;
            // The step that reaches the boundary (or wraps).
            if (sum) AddSample(sum + 2 * done, v, 1);
            Step(v);
            ++done;
            if (!v.Running()) {
                if (sum) AddSample(sum + 2 * done, v, count - done);
                return;
            }
        }
    }

    void AddSample(double* sum, const Voice& v, uint32_t count) {
        const int64_t s = SampleAt(memory.data(), v.position);
        const double left = double(s * v.gainLeft), right = double(s * v.gainRight);
        for (uint32_t i = 0; i < count; ++i) {
            sum[2 * i] += left;
            sum[2 * i + 1] += right;
        }
    }

    // --- registers ----------------------------------------------------------------------------

    void WriteRegister(uint8_t reg, uint16_t value) {
        const uint8_t byte = uint8_t(value);
        if (reg < 0x10) {
            Voice& v = Selected();
            switch (reg) {
                case 0x00:
                    v.control = byte & uint8_t(~kIrqPending);
                    break;
                case 0x01:
                    v.frequency = value;
                    break;
                case 0x02:
                    v.loopStart = WithHigh(v.loopStart, value);
                    break;
                case 0x03:
                    v.loopStart = WithLow(v.loopStart, value);
                    break;
                case 0x04:
                    v.end = WithHigh(v.end, value);
                    break;
                case 0x05:
                    v.end = WithLow(v.end, value);
                    break;
                case 0x06:
                    v.rampRate = byte;
                    break;
                case 0x07:
                    v.rampStart = byte;
                    break;
                case 0x08:
                    v.rampEnd = byte;
                    break;
                case 0x09:
                    v.volume = value;
                    v.UpdateGains();
                    break;
                case 0x0A:
                    v.position = WithHigh(v.position, value);
                    break;
                case 0x0B:
                    v.position = WithLow(v.position, value);
                    break;
                case 0x0C:
                    v.pan = byte & 0x0F;
                    v.UpdateGains();
                    break;
                case 0x0D:
                    v.rampControl = byte;
                    break;
                case 0x0E:
                    activeVoices = byte;
                    break;
                default:
                    break;
            }
            return;
        }
        switch (reg) {
            case 0x41:
                dmaControl = byte;
                break;
            case 0x42:
                dmaAddress = value;
                break;
            case 0x43:
                memoryAddress = (memoryAddress & 0xFF0000) | value;
                break;
            case 0x44:
                memoryAddress = (memoryAddress & 0xFFFF) | (uint32_t(byte) << 16);
                break;
            case 0x45:
                timerControl = byte;
                break;
            case 0x46:
                timer1 = byte;
                break;
            case 0x47:
                timer2 = byte;
                break;
            case 0x48:
                samplingRate = byte;
                break;
            case 0x49:
                samplingControl = byte;
                break;
            case 0x4B:
                joystickTrim = byte;
                break;
            case 0x4C:
                if (!(byte & kRun)) MasterReset();
                reset = byte;
                break;
            default:
                break;
        }
    }

    // Holding the card in reset stops every voice and its ramp and drops pending IRQs; the
    // other registers and card memory keep their values.
    void MasterReset() {
        for (Voice& v : voices) {
            v.control |= kStoppedBits;
            v.rampControl |= kStoppedBits;
            v.irqPending = false;
        }
        dmaControl = timerControl = samplingControl = 0;
    }

    // The selected register as the 16-bit data port shows it (byte registers in the high byte).
    // `consume`: the read reaches the byte that the IRQ source clears on.
    uint16_t ReadRegister(uint8_t reg, bool consume) {
        const Voice& v = Selected();
        uint16_t value = 0;
        switch (reg) {
            case 0x80:
                value = uint8_t(v.control | (v.irqPending ? kIrqPending : 0));
                break;
            case 0x81:
                value = v.frequency;
                break;
            case 0x82:
                value = HighOf(v.loopStart);
                break;
            case 0x83:
                value = LowOf(v.loopStart);
                break;
            case 0x84:
                value = HighOf(v.end);
                break;
            case 0x85:
                value = LowOf(v.end);
                break;
            case 0x86:
                value = v.rampRate;
                break;
            case 0x87:
                value = v.rampStart;
                break;
            case 0x88:
                value = v.rampEnd;
                break;
            case 0x89:
                value = v.volume;
                break;
            case 0x8A:
                value = HighOf(v.position);
                break;
            case 0x8B:
                value = LowOf(v.position);
                break;
            case 0x8C:
                value = v.pan;
                break;
            case 0x8D:
                value = v.rampControl;
                break;
            case 0x8E:
                value = activeVoices;
                break;
            case 0x8F:
                value = IrqSource(consume);
                break;
            case 0x41:
                value = dmaControl;
                break;
            case 0x42:
                value = dmaAddress;
                break;
            case 0x43:
                value = uint16_t(memoryAddress);
                break;
            case 0x44:
                value = uint8_t(memoryAddress >> 16);
                break;
            case 0x45:
                value = timerControl;
                break;
            case 0x49:
                value = samplingControl;
                break;
            case 0x4C:
                value = reset;
                break;
            default:
                break;
        }
        return IsWordRegister(reg) ? value : uint16_t(value << 8);
    }

    // 8Fh: the lowest voice whose IRQ waits (bits 4..0, bit 7 clear), which the read clears.
    uint8_t IrqSource(bool consume) {
        for (size_t i = 0; i < voices.size(); ++i) {
            if (!voices[i].irqPending) continue;
            if (consume) voices[i].irqPending = false;
            return uint8_t(kSourceNoRampIrq | kSourceSet | i);
        }
        return kSourceNoWaveIrq | kSourceNoRampIrq | kSourceSet;
    }

    uint8_t IrqStatus() const {
        for (const Voice& v : voices) {
            if (v.irqPending) return kStatusWaveIrq;
        }
        return 0;
    }

    uint8_t& MemoryByte() { return memory[memoryAddress & kAddressMask]; }
    void WriteMemory(uint8_t value) {
        MemoryByte() = value;
        memory[kMemoryBytes] = memory[0];
    }
};

// --- ports ---------------------------------------------------------------------------------------

namespace {
// Offsets from the base port 2X0h.
constexpr uint16_t kMixControl = 0x000, kIrqStatusPort = 0x006, kVoiceSelect = 0x102,
                   kRegisterSelect = 0x103, kDataLow = 0x104, kDataHigh = 0x105,
                   kMemoryData = 0x107;
}  // namespace

Gf1::Gf1(const Clock& clock, AudioOut& out, uint16_t basePort)
    : card_(std::make_unique<Card>(clock, out, basePort)) {}

Gf1::~Gf1() = default;

void Gf1::Attach(PortBus& bus) {
    bus.Attach(card_->basePort, uint16_t(card_->basePort + 0x0F), this);
    bus.Attach(uint16_t(card_->basePort + 0x100), uint16_t(card_->basePort + 0x10F), this);
}

void Gf1::UseReferenceMixer(bool on) {
    card_->reference = on;
}

void Gf1::RenderUntil(Time t) {
    card_->RenderUntil(t);
}

uint8_t Gf1::In8(uint16_t port) {
    Card& c = *card_;
    switch (uint16_t(port - c.basePort)) {
        case kIrqStatusPort:
            c.CatchUp();
            return c.IrqStatus();
        case kVoiceSelect:
            return c.voiceSelect;
        case kRegisterSelect:
            return c.registerSelect;
        case kDataLow:
            c.CatchUp();
            return uint8_t(c.ReadRegister(c.registerSelect, false));
        case kDataHigh:
            c.CatchUp();
            return uint8_t(c.ReadRegister(c.registerSelect, true) >> 8);
        case kMemoryData:
            return c.MemoryByte();
        default:
            return 0xFF;
    }
}

uint16_t Gf1::In16(uint16_t port) {
    Card& c = *card_;
    if (uint16_t(port - c.basePort) != kDataLow) return Device::In16(port);
    c.CatchUp();
    return c.ReadRegister(c.registerSelect, true);
}

void Gf1::Out8(uint16_t port, uint8_t value) {
    Card& c = *card_;
    switch (uint16_t(port - c.basePort)) {
        case kMixControl:
            c.CatchUp();
            c.mixControl = value;
            break;
        case kVoiceSelect:
            c.voiceSelect = value;
            break;
        case kRegisterSelect:
            c.registerSelect = value;
            break;
        case kDataLow:
            c.dataLow = value;
            break;
        case kDataHigh:
            c.CatchUp();
            c.WriteRegister(c.registerSelect, IsWordRegister(c.registerSelect)
                                                  ? uint16_t(c.dataLow | (value << 8))
                                                  : value);
            break;
        case kMemoryData:
            c.CatchUp();
            c.WriteMemory(value);
            break;
        default:
            break;
    }
}

void Gf1::Out16(uint16_t port, uint16_t value) {
    Card& c = *card_;
    if (uint16_t(port - c.basePort) != kDataLow) return Device::Out16(port, value);
    c.CatchUp();
    c.dataLow = uint8_t(value);
    c.WriteRegister(c.registerSelect,
                    IsWordRegister(c.registerSelect) ? value : uint16_t(value >> 8));
}

}  // namespace pc
