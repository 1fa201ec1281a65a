#pragma once
// The show's music module, as the tools build, read and convert it.
//
// The show's format (what LoadModule reads; all values little-endian):
//   0      song length (1..128)          1   restart byte (not read by the show)
//   2      128 orders (pattern numbers)  130 four-character signature (not read)
//   134    channel count (4; 6 and 8 play too)
//   135    pattern count
//   136    32 sample records of 16 bytes (records 1..31 are used, the 32nd is never read):
//          +0 start (32-bit card address)  +4 length (16-bit bytes)  +6 last (32-bit, start +
//          length - 1)  +10 volume 0..64  +11 finetune 0..15  +12 loop start  +14 loop end
//          (bytes from the start; loop end 0 or 2 = no loop)
//   648    the patterns: 64 rows of channel-count cells of 4 bytes, channel 0 first
//   then   the sample data of samples 1..31 in record order, `length` signed bytes each
// A cell: byte 0 = sample bits 7..4 | note field bits 11..8, byte 1 = note field bits 7..0,
// byte 2 = sample bits 3..0 << 4 | effect, byte 3 = parameter. A note field is a byte offset
// into the period table: NoteField(finetune, note) for a playable note, 0 for none.
//
// Typical use (the composer):
//   tools::Module m;                       // 4 channels, one position, no patterns yet
//   m.patterns.resize(2, tools::EmptyPattern(m.channelCount));
//   m.orders[0] = 0; m.orders[1] = 1; m.songLength = 2;
//   m.Sample(1).data = ...; m.Sample(1).volume = 64;
//   m.Cell(0, 0, 0) = {1, tools::NoteField(0, 12), 0xC, 0x40};  // period 428, sample 1, C40
//   tools::LayOutSamples(m);              // card addresses as the show's module places them
//   std::vector<uint8_t> bytes = tools::SerializeModule(m);
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/module.h"

namespace tools {

inline constexpr size_t kModuleHeaderBytes = ::kModuleHeaderBytes;
inline constexpr size_t kModuleSampleRecordsOffset = ::kSampleRecordsOffset;
inline constexpr int kModuleRows = kPatternRows;
inline constexpr int kModuleSampleRecords = 32;       // the 32nd is written but never read
inline constexpr int kModuleSamples = 31;             // samples 1..31 carry data
inline constexpr int kPeriodRows = ::kPeriodRows;     // finetune 0, +1..+7, -8..-1
inline constexpr int kPeriodNotes = ::kPeriodNotes;   // three octaves, lowest note first
inline constexpr uint32_t kFirstSampleAddress = 100;  // card addresses 0..99 are silence
inline constexpr uint32_t kSampleGapBytes = 100;      // silence behind every sample

// The show's period table (the player's own): row = finetune (0..7, then 8..15 for -8..-1),
// 36 notes each.
inline constexpr const uint16_t (&kPeriodTable)[kPeriodRows][kPeriodNotes] = periodTable;

// The note field of a note: (finetune row x 36 + note) x 2; note 0 is period 856 at finetune
// 0 (whose field 0 means "no note": that one note cannot be written).
constexpr uint16_t NoteField(int finetune, int note) {
    return uint16_t((finetune * kPeriodNotes + note) * 2);
}
// The period the show reads for a note field: the 16-bit value at that byte offset of the
// period table (odd fields give a byte of two neighbouring entries); 0 for fields at or past
// 1,151, which the table does not hold.
// The period a note field names, read as the player reads it (0 past the table).
using ::PeriodOfNoteField;

struct ModuleCell {
    uint8_t sample = 0;      // 0 = none, 1..31 a sample number
    uint16_t noteField = 0;  // 0 = no note (12 bits are stored)
    uint8_t effect = 0;      // command 0..15
    uint8_t param = 0;
    friend bool operator==(const ModuleCell&, const ModuleCell&) = default;
};

// 64 rows x channel-count cells, row by row.
using ModulePattern = std::vector<ModuleCell>;
inline ModulePattern EmptyPattern(int channels) {
    return ModulePattern(size_t(kModuleRows * channels));
}

struct ModuleSample {
    uint32_t start = 0;        // card address of the first byte
    uint32_t last = 0;         // card address of the last byte: start + length - 1
    uint8_t volume = 64;       // default volume 0..64
    uint8_t finetune = 0;      // 0..15 (8..15 = -8..-1); the note fields carry it already
    uint16_t loopStart = 0;    // bytes from the start
    uint16_t loopEnd = 0;      // bytes from the start; 0 or 2 = no loop
    std::vector<int8_t> data;  // the length is data.size(), at most 65,535 bytes
    bool Loops() const { return loopEnd != 0 && loopEnd != 2; }
    friend bool operator==(const ModuleSample&, const ModuleSample&) = default;
};

struct Module {
    uint8_t songLength = 1;
    uint8_t restart = 0;  // not read by the show
    std::array<uint8_t, 128> orders{};
    std::array<char, 4> signature{'M', '.', 'K', '.'};  // not read by the show
    uint8_t channelCount = 4;
    std::vector<ModulePattern> patterns;                     // at most 255
    std::array<ModuleSample, kModuleSampleRecords> samples;  // samples[n - 1] is sample n

    ModuleSample& Sample(int number) { return samples[size_t(number - 1)]; }
    const ModuleSample& Sample(int number) const { return samples[size_t(number - 1)]; }
    ModuleCell& Cell(int pattern, int row, int channel) {
        return patterns[size_t(pattern)][size_t(row * channelCount + channel)];
    }
    const ModuleCell& Cell(int pattern, int row, int channel) const {
        return patterns[size_t(pattern)][size_t(row * channelCount + channel)];
    }
    friend bool operator==(const Module&, const Module&) = default;
};

// Places the samples in card memory as the show's module does: sample 1 at address 100, each
// next one (empty ones too) at the previous start + previous length + 100; sets start and
// last of records 1..31 (record 32 is left as it is).
void LayOutSamples(Module& module);

// The module in the show's byte format. Patterns must hold 64 x channelCount cells each.
std::vector<uint8_t> SerializeModule(const Module& module);

// Reads a module in the show's format (bytes after its last sample are ignored). false with a
// message when the bytes end before the header, the patterns or a sample's data.
bool ParseModule(const uint8_t* bytes, size_t size, Module& module, std::string& error);

// Unpacks a headerless LZW stream (the LZW minimum code size, then GIF data sub-blocks) as the
// show's decoder does. false with a message when the stream is not well formed.
bool UnpackHeaderlessStream(const std::vector<uint8_t>& packed, std::vector<uint8_t>& bytes,
                            std::string& error);

// The module as a standard tracker module ("M.K." for 4 channels, "6CHN", "8CHN" or "NCHN"
// for others) that plays the same music in a standard player:
//   - restart byte 7Fh; the orders and song length as they are; as many patterns as the
//     highest order names (patterns the module lacks are written empty, as the show plays
//     them);
//   - each note as its finetune-0 period; a note whose finetune differs from that of the
//     sample the cell (or an earlier cell of the channel in the pattern) names gets an E5x
//     when its effect is free;
//   - 7xx (the show's sync) becomes 000; F7D on the first row of the first position so that
//     a standard player keeps its tempo timing; F20..F2F become F30 (the show's tempo floor);
//   - samples with the card's content: the last byte 0, padded to an even length; loops in
//     words, loop length 1 word for no loop.
// What a standard module cannot say (odd note fields, effect slots already taken, loops
// that leave the sample, ...) is listed in `warnings`, one line each.
std::vector<uint8_t> ConvertToStandardModule(const Module& module,
                                             std::vector<std::string>& warnings);

}  // namespace tools
