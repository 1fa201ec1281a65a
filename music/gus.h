#pragma once
// The GUS register layer: the GF1 synthesizer driven directly through its ports, with no card
// driver, no card interrupts and no DMA. Samples go into card memory a byte at a time; voices
// are started, stopped, tuned, panned and set in volume by register writes. No routine waits
// on the card or checks that it is there.
#include <cstdint>

// The card's base port 2X0h, set by the sound start-up; 0 until then.
extern uint16_t gusPort;

// One sample in card memory (a 16-byte record of the module: start +0, length +4, last +6,
// volume +10, finetune +11, loop start +12, loop end +14).
struct SampleRecord {
    uint32_t start;      // card address of the first byte
    uint16_t length;     // bytes; 0 = empty
    uint32_t last;       // card address of the last byte: start + length - 1
    uint8_t volume;      // default volume 0..64
    uint8_t finetune;    // not read: the note fields carry it
    uint16_t loopStart;  // bytes from the start
    uint16_t loopEnd;    // bytes from the start; 0 or 2 = no loop
};
SampleRecord SampleRecordFromBytes(const uint8_t* bytes);

// Records 1..32 by sample number (record 32 is copied but never read). Entry 0 is no sample:
// an empty record at card address 0.
extern SampleRecord sampleTable[33];

// Register 09h values of the volume levels 0..64.
extern const uint16_t volumeTable[65];

inline constexpr int kGusVoices = 14;
inline constexpr uint32_t kGusMemoryBytes = 1u << 20;  // the card's 20-bit address space

void GusDelay();
void GusPoke(uint32_t address, uint8_t value);
// `count` bytes into card memory from `address` on, as GusPoke each would leave it: register
// 43h stays selected and the high address byte is written only when it changes, two port
// writes a byte instead of five.
void GusPokeBytes(uint32_t address, const uint8_t* bytes, uint32_t count);
void GusSetPan(uint8_t voice, uint8_t pan);
void GusSetPeriod(uint8_t voice, uint16_t period);
void GusSetVolume(uint8_t voice, uint8_t level);
void GusStartVoice(uint8_t voice, uint8_t sample, uint8_t offset);
void GusStopVoice(uint8_t voice);
void GusReset();

// The value GusSetPeriod writes to register 01h for a period.
uint16_t GusFrequencyControl(uint16_t period);

void ResetGusState();
