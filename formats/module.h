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
// which the table does not hold.
uint16_t PeriodOfNoteField(uint16_t noteField);
