#include "platform/gf1.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/gf1_mixer.h"
#include "platform/gf1_voice.h"

namespace pc {

using namespace gf1;

namespace {

// The card's frame clock: 617,400 Hz divided by the active voices. Output samples are 14 ticks
// of it apart (44,100 Hz), card frames one tick per active voice.
constexpr int64_t kTicksPerSample = 14;
constexpr int kMinVoices = 14;

constexpr uint32_t kBlockFrames = 1024;  // rendered at a time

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
    gf1::Voices voices{};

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
                gf1::MixReference(voices, ActiveVoices(), memory.data(), dst, count, audible);
            } else {
                gf1::MixFast(voices, ActiveVoices(), memory.data(), acc, dst, count, audible);
            }
            if (audible) return;
        }
        std::fill_n(dst, 2 * count, int16_t(0));
    }

    // --- registers ----------------------------------------------------------------------------

    void WriteRegister(uint8_t reg, uint16_t value) {
        if (reg < 0x10) {
            WriteVoiceRegister(Selected(), reg, value);
        } else {
            WriteGlobalRegister(reg, value);
        }
    }

    void WriteVoiceRegister(Voice& v, uint8_t reg, uint16_t value) {
        if (reg == 0x0E) {
            activeVoices = uint8_t(value);
        } else {
            v.WriteRegister(reg, value);
        }
    }

    void WriteGlobalRegister(uint8_t reg, uint16_t value) {
        const uint8_t byte = uint8_t(value);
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
        const uint16_t value = reg >= 0x80 && reg < 0x90
                                   ? ReadVoiceRegister(Selected(), reg, consume)
                                   : ReadGlobalRegister(reg);
        return IsWordRegister(reg) ? value : uint16_t(value << 8);
    }

    // Registers 80h..8Fh: the selected voice's registers read back, the active voices and the
    // IRQ source.
    uint16_t ReadVoiceRegister(const Voice& v, uint8_t reg, bool consume) {
        if (reg == 0x8E) return activeVoices;
        if (reg == 0x8F) return IrqSource(consume);
        return v.ReadRegister(reg);
    }

    uint16_t ReadGlobalRegister(uint8_t reg) const {
        switch (reg) {
            case 0x41:
                return dmaControl;
            case 0x42:
                return dmaAddress;
            case 0x43:
                return uint16_t(memoryAddress);
            case 0x44:
                return uint8_t(memoryAddress >> 16);
            case 0x45:
                return timerControl;
            case 0x49:
                return samplingControl;
            case 0x4C:
                return reset;
            default:
                return 0;
        }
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
