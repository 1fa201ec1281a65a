#include "music/gus.h"

#include <algorithm>
#include <cstring>

#include "platform/pc.h"

uint16_t gusPort = 0;
SampleRecord sampleTable[33];

// clang-format off
const uint16_t volumeTable[65] = {
    0x1500, 0xA0DE, 0xAB52, 0xB2BD, 0xB87E, 0xBD31, 0xC12B, 0xC49C,
    0xC7A5, 0xCA5D, 0xCCD2, 0xCF10, 0xD120, 0xD309, 0xD4D1, 0xD67B,
    0xD80B, 0xD984, 0xDAE9, 0xDC3B, 0xDD7D, 0xDEB0, 0xDFD6, 0xE0EF,
    0xE1FC, 0xE2FF, 0xE3F8, 0xE4E8, 0xE5D0, 0xE6AF, 0xE788, 0xE859,
    0xE924, 0xE9E9, 0xEAA9, 0xEB63, 0xEC18, 0xECC8, 0xED73, 0xEE1A,
    0xEEBD, 0xEF5C, 0xEFF7, 0xF08F, 0xF123, 0xF1B5, 0xF242, 0xF2CD,
    0xF356, 0xF3DB, 0xF45E, 0xF4DE, 0xF55B, 0xF5D7, 0xF650, 0xF6C7,
    0xF73C, 0xF7AE, 0xF81F, 0xF88E, 0xF8FB, 0xF967, 0xF9D0, 0xFA38,
    0xFA9E,
};
// clang-format on

namespace {

// Ports relative to gusPort.
constexpr uint16_t kMixControl = 0x000;
constexpr uint16_t kIrqStatus = 0x006;
constexpr uint16_t kVoiceSelect = 0x102;
constexpr uint16_t kRegisterSelect = 0x103;
constexpr uint16_t kDataWord = 0x104;
constexpr uint16_t kDataByte = 0x105;
constexpr uint16_t kMemoryData = 0x107;
constexpr uint16_t kDelayPort = 0x300;  // fixed, not relative: a read is a bus cycle of delay

// GF1 registers (voice registers are read at their number + 80h).
enum : uint8_t {
    kVoiceControl = 0x00,
    kFrequency = 0x01,
    kLoopStartHigh = 0x02,
    kLoopStartLow = 0x03,
    kEndHigh = 0x04,
    kEndLow = 0x05,
    kRampRate = 0x06,
    kVolume = 0x09,
    kCurrentHigh = 0x0A,
    kCurrentLow = 0x0B,
    kPan = 0x0C,
    kActiveVoices = 0x0E,
    kDmaControl = 0x41,
    kMemoryLow = 0x43,
    kMemoryHigh = 0x44,
    kTimerControl = 0x45,
    kSamplingControl = 0x49,
    kReset = 0x4C,
    kReadVoiceControl = 0x80,
    kIrqSource = 0x8F,
};

// Voice control bits: 0 and 1 stop the voice, 3 loops, 5 is the voice IRQ.
constexpr uint8_t kStopBits = 0x03;
constexpr uint8_t kLoopBit = 0x08;
constexpr uint8_t kVoiceIrqBit = 0x20;

// Reset register: 0 = reset, 1 = run, 3 = run with the DAC on, 7 = also master IRQ.
constexpr uint8_t kRunDac = 3;
constexpr uint8_t kRunDacIrq = 7;

constexpr uint8_t kFourteenVoices = 0xCD;
constexpr uint32_t kPeriodClock_hz = 7'159'090;
constexpr uint32_t kMixRate_hz = 44'100;  // what 14 active voices mix at
constexpr uint16_t kShortestPeriod = 56;

void Port8(uint16_t offset, uint8_t value) {
    pc::Out8(uint16_t(gusPort + offset), value);
}

// The voice select is written `times` times in a row: the card takes a moment to switch.
void SelectVoice(uint8_t voice, int times = 3) {
    for (int i = 0; i < times; ++i) Port8(kVoiceSelect, voice);
}

void WriteByte(uint8_t reg, uint8_t value) {
    Port8(kRegisterSelect, reg);
    Port8(kDataByte, value);
}

void WriteWord(uint8_t reg, uint16_t value) {
    Port8(kRegisterSelect, reg);
    pc::Out16(uint16_t(gusPort + kDataWord), value);
}

uint8_t ReadByte(uint8_t reg) {
    Port8(kRegisterSelect, reg);
    return pc::In8(uint16_t(gusPort + kDataByte));
}

// A 20-bit card address into a high/low register pair: high = address bits 19..7, low =
// address bits 6..0 in bits 15..9.
void WriteAddress(uint8_t highReg, uint8_t lowReg, uint32_t address) {
    WriteWord(highReg, uint16_t(address >> 7));
    WriteWord(lowReg, uint16_t((address & 0x7F) << 9));
}

}  // namespace

SampleRecord SampleRecordFromBytes(const uint8_t* b) {
    auto word = [b](int at) { return uint16_t(b[at] | (b[at + 1] << 8)); };
    auto dword = [&](int at) { return word(at) | (uint32_t(word(at + 2)) << 16); };
    return SampleRecord{dword(0), word(4), dword(6), b[10], b[11], word(12), word(14)};
}

void ResetGusState() {
    gusPort = 0;
    std::memset(sampleTable, 0, sizeof sampleTable);
}

void GusDelay() {
    for (int i = 0; i < 7; ++i) pc::In8(kDelayPort);
}

void GusPoke(uint32_t address, uint8_t value) {
    WriteWord(kMemoryLow, uint16_t(address));
    WriteByte(kMemoryHigh, uint8_t(address >> 16));
    Port8(kMemoryData, value);
}

void GusPokeBytes(uint32_t address, const uint8_t* bytes, uint32_t count) {
    uint32_t high = ~0u;  // none written yet
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = address + i;
        if (at >> 16 != high) {
            high = at >> 16;
            WriteByte(kMemoryHigh, uint8_t(high));
            Port8(kRegisterSelect, kMemoryLow);
        }
        pc::Out16(uint16_t(gusPort + kDataWord), uint16_t(at));
        Port8(kMemoryData, bytes[i]);
    }
}

void GusSetPan(uint8_t voice, uint8_t pan) {
    SelectVoice(voice);
    WriteByte(kPan, pan);
}

uint16_t GusFrequencyControl(uint16_t period) {
    // The doubled period is taken in 32 bits: periods above 32,767 (odd note fields, long
    // slides) give the very low pitch the formula says instead of dividing by a wrapped value.
    const uint32_t doubled = 2u * std::max(period, kShortestPeriod);
    const uint32_t rate_hz = kPeriodClock_hz / doubled;
    const uint32_t fc = (rate_hz * 512 + kMixRate_hz / 2) / kMixRate_hz;
    return uint16_t(2 * fc);
}

void GusSetPeriod(uint8_t voice, uint16_t period) {
    const uint16_t value = GusFrequencyControl(period);
    SelectVoice(voice, 2);
    WriteWord(kFrequency, value);
}

void GusSetVolume(uint8_t voice, uint8_t level) {
    SelectVoice(voice);
    WriteWord(kVolume, volumeTable[std::min<uint8_t>(level, 64)]);
}

void GusStartVoice(uint8_t voice, uint8_t sample, uint8_t offset) {
    const SampleRecord& r = sampleTable[sample < 33 ? sample : 0];
    const uint32_t position = r.start + uint32_t(offset) * 256;
    uint32_t loopStart = r.start;
    uint32_t end = r.last + 16;  // on into the silence behind the sample, where it stops
    uint8_t control = 0;
    if (r.loopEnd != 0 && r.loopEnd != 2) {
        loopStart = r.start + r.loopStart;
        end = r.start + r.loopEnd - 1;
        control = kLoopBit;
    }
    SelectVoice(voice);
    WriteAddress(kLoopStartHigh, kLoopStartLow, loopStart);
    WriteAddress(kCurrentHigh, kCurrentLow, position);
    WriteAddress(kCurrentHigh, kCurrentLow, position);
    WriteAddress(kEndHigh, kEndLow, end);
    WriteAddress(kEndHigh, kEndLow, end);
    WriteByte(kVoiceControl, control);
    Port8(kMixControl, 1);  // line input off, output on
    WriteByte(kReset, kRunDac);
}

void GusStopVoice(uint8_t voice) {
    SelectVoice(voice);
    const uint8_t control = uint8_t((ReadByte(kReadVoiceControl) & ~kVoiceIrqBit) | kStopBits);
    WriteByte(kVoiceControl, control);
    GusDelay();
    WriteByte(kVoiceControl, control);
}

void GusReset() {
    GusPoke(0, 0);
    GusPoke(1, 0);
    WriteByte(kReset, 0);
    for (int i = 0; i < 21; ++i) GusDelay();
    WriteByte(kReset, 1);
    for (int i = 0; i < 11; ++i) GusDelay();
    WriteByte(kDmaControl, 0);
    WriteByte(kTimerControl, 0);
    WriteByte(kSamplingControl, 0);
    WriteByte(kActiveVoices, kFourteenVoices);
    // Clear what the card may have pending.
    pc::In8(uint16_t(gusPort + kIrqStatus));
    ReadByte(kDmaControl);
    ReadByte(kSamplingControl);
    ReadByte(kIrqSource);
    // Record 1 is the two zero bytes at address 0 until the module's records replace it.
    sampleTable[1] = SampleRecord{0, 2, 1, 0, 0, 0, 0};
    for (uint8_t voice = 0; voice < kGusVoices; ++voice) {
        SelectVoice(voice, 1);
        WriteByte(kRampRate, 0x1F);
        GusStopVoice(voice);
        GusSetPeriod(voice, 226);
        GusSetVolume(voice, 0);
        GusStartVoice(voice, 1, 0);
        GusStopVoice(voice);
    }
    WriteByte(kReset, kRunDacIrq);
}
