#pragma once
// The show's music module, as the module loader and the player read it and the tools write it:
// where the header's fields, the sample records and the patterns lie, and the period table
// that the note fields point into.
//
// The module (all values little-endian): song length (byte 0), restart byte, 128 orders,
// signature (bytes 0..133, the standard tracker header), channel count (134), pattern count
// (135), 32 sample records of 16 bytes (136), the patterns (648), then the sample data of
// samples 1..31 in record order. A pattern is 64 rows of channel-count cells of 4 bytes.
#include <cstdint>

inline constexpr uint16_t kOrderTableOffset = 2;
inline constexpr int kOrderCount = 128;
inline constexpr uint16_t kChannelCountOffset = 134;
inline constexpr uint16_t kPatternCountOffset = 135;
inline constexpr uint16_t kSampleRecordsOffset = 136;
inline constexpr int kSampleRecordBytes = 16;
inline constexpr uint16_t kModuleHeaderBytes = 648;
inline constexpr int kPatternRows = 64;

// Periods by finetune row (0, +1..+7, -8..-1) and note, three octaves from the lowest; a note
// field is a byte offset into the table.
inline constexpr int kPeriodRows = 16;
inline constexpr int kPeriodNotes = 36;
extern const uint16_t periodTable[kPeriodRows][kPeriodNotes];
inline constexpr uint16_t kPeriodTableBytes = kPeriodRows * kPeriodNotes * 2;  // 1,152

// The period the player takes for a note field: the 16-bit value at that byte offset of the
// table (odd fields give a byte of two neighbouring entries); 0 for fields at or past 1,151,
// which the table does not hold. Inline: the player reads one for every note it starts.
inline uint16_t PeriodOfNoteField(uint16_t noteField) {
    if (noteField + 1 >= kPeriodTableBytes) return 0;
    auto byte = [](uint16_t offset) {
        const uint16_t entry = periodTable[offset / (2 * kPeriodNotes)][offset / 2 % kPeriodNotes];
        return offset % 2 == 0 ? uint8_t(entry) : uint8_t(entry >> 8);
    };
    return uint16_t(byte(noteField) | (byte(uint16_t(noteField + 1)) << 8));
}

// The effect commands of a cell (its effect nibble, with the parameter xx or xy) as the player
// plays them.
enum Effect : uint8_t {
    kArpeggio = 0x0,              // 0xy: plays nothing
    kPortaUp = 0x1,               // 1xx: period down by xx each tick after the first, to 56
    kPortaDown = 0x2,             // 2xx: period up by xx each tick after the first, to 1,500
    kTonePorta = 0x3,             // 3xx: the row's note is slid to, xx a tick, not started
    kVibrato = 0x4,               // 4xy: pitch swings at rate x, depth y
    kTonePortaVolumeSlide = 0x5,  // 5xy: the slide to the note goes on, with a volume slide
    kVibratoVolumeSlide = 0x6,    // 6xy: plays nothing
    kSync = 0x7,                  // 7xx: syncByte := xx, the show's synchronisation
    kHardPan = 0x8,               // 8xx: hard left below 80h, hard right from it
    kSampleOffset = 0x9,          // 9xx: the note starts xx x 256 bytes into its sample
    kVolumeSlide = 0xA,           // Axy: volume up x or down y each tick after the first
    kPositionJump = 0xB,          // Bxx: the next row is row 0 of position xx
    kSetVolume = 0xC,             // Cxx: volume xx, at most 64
    kPatternBreak = 0xD,          // Dxy: the next row is row 10x + y of the next position
    kExtended = 0xE,              // Exy: the extended command x, with parameter y
    kSpeedOrTempo = 0xF,          // Fxx: ticks per row up to 31, the tempo from 32 on
};

// The extended commands Exy by their x.
enum ExtendedEffect : uint8_t {
    kFinePortaUp = 0x1,     // E1y: period down by y, on the row
    kFinePortaDown = 0x2,   // E2y: period up by y, on the row
    kPatternLoop = 0x6,     // E60 marks where the loop starts, E6y plays back to it y times
    kPanPosition = 0x8,     // E8y: pan position y (0 left .. 15 right)
    kRetrigger = 0x9,       // E9y: the sample starts again every y ticks
    kFineVolumeUp = 0xA,    // EAy: volume up by y, on the row
    kFineVolumeDown = 0xB,  // EBy: volume down by y, on the row
    kNoteCut = 0xC,         // ECy: volume 0 at tick y
};
