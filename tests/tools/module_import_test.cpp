// Standard tracker modules converted to the show's format: the show's own module through
// mod2mk's writer and back, hand-made cells of every command family (what is mapped, what is
// kept and warned of), the samples and their loops, and each module the show cannot hold; and
// the show's own format, packed or plain, taken as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tools/lib/artwork_import.h"
#include "tools/lib/lzw_encoder.h"
#include "tools/lib/mod_reader.h"
#include "tools/lib/module_format.h"
#include "tools/lib/source_text.h"

namespace tools {
// GoogleTest finds this by the argument's namespace, so it has to stay in tools. The casts to int
// keep the byte fields from printing as characters, and the added zero keeps a command at three
// digits: effect 0xA with parameter 0x0F prints as A0F.
void PrintTo(const ModuleCell& c, std::ostream* os) {
    *os << "{sample " << int(c.sample) << ", note field " << c.noteField << ", " << std::hex
        << std::uppercase << int(c.effect) << (c.param < 16 ? "0" : "") << int(c.param) << std::dec
        << "}";
}
}  // namespace tools

namespace {

using tools::NoteField;

// A standard 31-sample module, byte for byte as a tracker writes it.
struct Mk {
    // The fields as the tracker has them, before packing; Bytes splits the sample number and the
    // period over the four bytes.
    struct Cell {
        uint8_t sample = 0;
        uint16_t period = 0;
        uint8_t effect = 0, param = 0;
    };
    // Loops count in words of two bytes, and a loop length of 1 word means no loop. Bytes writes
    // the data length in words too, so data should have an even size: an odd last byte would be in
    // the file but not in the header's count.
    struct Sample {
        std::vector<int8_t> data;
        uint8_t finetune = 0, volume = 64;
        uint16_t loopStartWords = 0, loopWords = 1;
    };
    std::string signature = "M.K.";
    // Sets the row width for At only. A test that changes it must also change the signature, which
    // is what the file carries, and give the patterns 64 * channels cells.
    int channels = 4;
    uint8_t songLength = 1;
    std::array<uint8_t, 128> orders{};
    std::array<Sample, 31> samples;
    std::vector<std::vector<Cell>> patterns{std::vector<Cell>(64 * 4)};

    // All three indices count from 0, while the messages of the importer count channels from 1:
    // At(0, 9, 1) is cell 37 of a four-channel pattern and is reported as row 9 channel 2.
    Cell& At(int pattern, int row, int channel) {
        return patterns[size_t(pattern)][size_t(row * channels + channel)];
    }
    std::vector<uint8_t> Bytes() const {
        // The header adds up to 1084 bytes: a title of 20, 31 sample records of 30 each (to byte
        // 949), song length and restart byte at 950 and 951, 128 orders from 952 and the signature
        // from 1080.
        std::vector<uint8_t> out(1084, 0);
        auto be16 = [&](size_t at, size_t v) {
            out[at] = uint8_t(v >> 8);
            out[at + 1] = uint8_t(v);
        };
        for (size_t n = 0; n < 31; ++n) {
            const Sample& s = samples[n];
            const size_t h = 20 + 30 * n;
            // Each sample gets the name "s", which is why the expected messages below read sample
            // 2 ("s").
            out[h] = 's';
            be16(h + 22, s.data.size() / 2);
            out[h + 24] = s.finetune;
            out[h + 25] = s.volume;
            be16(h + 26, s.loopStartWords);
            be16(h + 28, s.loopWords);
        }
        out[950] = songLength;
        out[951] = 0x7F;
        std::copy(orders.begin(), orders.end(), out.begin() + 952);
        std::copy(signature.begin(), signature.end(), out.begin() + 1080);
        for (const auto& pattern : patterns) {
            for (const Cell& c : pattern) {
                // The sample's high nibble shares byte 0 with the top of the period, its low
                // nibble shares byte 2 with the effect. Sample 1, period 428 (0x1AC), C40 gives 01
                // AC 1C 40. The effect must stay below 16 and the period below 4096, or they spill
                // into the sample's bits.
                out.insert(out.end(),
                           {uint8_t((c.sample & 0xF0) | (c.period >> 8)), uint8_t(c.period),
                            uint8_t((c.sample << 4) | c.effect), c.param});
            }
        }
        // Sample data follows the patterns without gaps or markers, in record order; a reader
        // finds each start by adding up the lengths before it.
        for (const Sample& s : samples) {
            out.insert(out.end(), s.data.begin(), s.data.end());
        }
        return out;
    }
};

// The tests that read an Mk go through here, so each of their modules passes CheckShowModule as
// well as the conversion.
tools::Module Read(const Mk& mk, std::vector<std::string>& warnings,
                   std::vector<std::string>& notes) {
    const tools::Module m = tools::ReadStandardModule(mk.Bytes(), warnings, notes);
    tools::CheckShowModule(m);
    return m;
}

// EXPECT, not ASSERT, because ASSERT can only be used in a function that returns void. After a
// failure the caller gets whatever was unpacked and meets it with its own checks.
std::vector<uint8_t> ShowModuleBytes() {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(tools::UnpackHeaderlessStream(
        tools::ReadBinaryFile(test::SourcePath("data/module.lzw")), bytes, error))
        << error;
    return bytes;
}

// The show's module written by mod2mk's converter and read back gives the same notes,
// samples and commands (mod2mk's own changes aside: 7xx cleared, F20..F2F as F30, an F7D on
// the first row where it has room, the last byte of each sample 0 and odd lengths padded),
// and the standard module it writes again is the same, byte for byte.
TEST(ModuleImport, TheShowsModuleThroughMod2mkAndBack) {
    // Three modules are compared: show as parsed, back after one trip through the standard format,
    // and mk2 against a further trip. The first pair may differ in the listed ways, the last must
    // not differ at all.
    tools::Module show;
    std::string error;
    const std::vector<uint8_t> bytes = ShowModuleBytes();
    ASSERT_TRUE(tools::ParseModule(bytes.data(), bytes.size(), show, error)) << error;
    std::vector<std::string> ignored;
    const std::vector<uint8_t> mk = tools::ConvertToStandardModule(show, ignored);

    std::vector<std::string> warnings, notes;
    const tools::Module back = tools::ReadStandardModule(mk, warnings, notes);
    tools::CheckShowModule(back);
    EXPECT_EQ(warnings, std::vector<std::string>{});
    EXPECT_EQ(notes, std::vector<std::string>{}) << "mod2mk clears the sync commands";
    // The reader writes out what a tracker's effect memories hold (400 after 441 becomes 441),
    // so the second trip is the fixed point: the same standard module again.
    std::vector<std::string> again, againWarnings, againNotes;
    // The warnings of both later conversions land in again and are not looked at: only the bytes
    // count here.
    const std::vector<uint8_t> mk2 = tools::ConvertToStandardModule(back, again);
    EXPECT_EQ(tools::ConvertToStandardModule(
                  tools::ReadStandardModule(mk2, againWarnings, againNotes), again),
              mk2);

    EXPECT_EQ(back.songLength, show.songLength);
    EXPECT_EQ(back.orders, show.orders);
    // The player's vibrato memory: 400 plays the last vibrato parameter that was not 0.
    std::vector<uint8_t> vibrato(size_t(show.channelCount), 0);
    // Walks the song's positions and not the pattern numbers, because the vibrato memory depends
    // on the order of play. A pattern that comes up twice is compared twice, each time with the
    // memory as it stands there.
    for (int pos = 0; pos < show.songLength; ++pos) {
        const int p = show.orders[size_t(pos)];
        // An assertion, because the Cell call below would index past the patterns.
        ASSERT_LT(size_t(p), back.patterns.size());
        for (int row = 0; row < 64; ++row) {
            for (int ch = 0; ch < show.channelCount; ++ch) {
                const tools::ModuleCell& a = show.Cell(p, row, ch);
                const tools::ModuleCell& b = back.Cell(p, row, ch);
                SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(row) +
                             " channel " + std::to_string(ch));
                EXPECT_EQ(b.sample, a.sample);
                EXPECT_EQ(b.noteField, a.noteField);
                // The three flags name the changes mod2mk makes itself; they are tested before the
                // plain comparison, which would fail on them.
                const bool sync = a.effect == 7;
                const bool slowTempo = a.effect == 0xF && a.param >= 0x20 && a.param < 0x30;
                // Only an empty effect in the song's first row can have been given the F7D. Such a
                // cell needs no further comparison, as the flag has already checked both of its
                // values.
                const bool addedTempo = pos == 0 && row == 0 && a.effect == 0 && a.param == 0 &&
                                        b.effect == 0xF && b.param == 0x7D;
                if (sync) {
                    // The OR is 0 only when effect and parameter both are.
                    EXPECT_EQ(b.effect | b.param, 0);
                } else if (slowTempo) {
                    EXPECT_EQ(b.param, 0x30);
                } else if (a.effect == 4) {
                    // A parameter of 0 leaves the memory alone: after 441, a 400 is expected to
                    // come back as 441.
                    if (a.param != 0) vibrato[size_t(ch)] = a.param;
                    EXPECT_EQ(b.effect, a.effect);
                    EXPECT_EQ(b.param, vibrato[size_t(ch)]);
                } else if (!addedTempo) {
                    EXPECT_EQ(b.effect, a.effect);
                    EXPECT_EQ(b.param, a.param);
                }
            }
        }
    }
    // Samples are numbered from 1, as cells name them; a cell's 0 stands for no sample number.
    for (int n = 1; n <= 31; ++n) {
        const tools::ModuleSample& a = show.Sample(n);
        const tools::ModuleSample& b = back.Sample(n);
        SCOPED_TRACE("sample " + std::to_string(n));
        EXPECT_EQ(b.volume, a.volume);
        EXPECT_EQ(b.finetune, a.finetune);
        // Rounds up to whole words: 5 bytes come back as 6, 4 stay 4.
        ASSERT_EQ(b.data.size(), (a.data.size() + 1) & ~size_t(1));
        // The last byte is left out because the writer sets it to 0. With no data, end() - 1 would
        // not be a valid position.
        if (!a.data.empty()) {
            EXPECT_TRUE(std::equal(a.data.begin(), a.data.end() - 1, b.data.begin()));
        }
        EXPECT_EQ(b.Loops(), a.Loops());
        if (a.Loops()) {
            // The standard format holds the loop's start and length in words, so each is rounded
            // down by itself and the end follows from the two. A loop from 3 to 9 comes back as 2
            // to 8: the start drops to 2, the length of 6 stays.
            EXPECT_EQ(b.loopStart, a.loopStart & ~1);
            EXPECT_EQ(b.loopEnd, b.loopStart + ((a.loopEnd - a.loopStart) & ~1));
        }
    }
}

// One channel's cells in the order they play, each as the show's cell it becomes, and the
// warning it gives (none where the player plays the command as a tracker does).
TEST(ModuleImport, CellsOfEveryCommandFamily) {
    // The warning is a part of the expected text, without the place it names; null means that the
    // cell must give none.
    struct Case {
        Mk::Cell in;
        tools::ModuleCell out;
        const char* warning;
    };
    // The period of NoteField(0, 12), used where a row needs some note at finetune 0.
    const uint16_t c2 = 428;
    // The order of these rows is part of the test: each starts from the finetune and effect
    // memories left by the rows above. The 404 names no sample and takes finetune 3 from the row
    // before it, and 480 becomes 486 because 446 came first. A new row must not break such a
    // chain. The first case, period 856, expects NoteField(8, 1) since NoteField(0, 0) is 0, the
    // value of a cell without a note; the entry one note up at finetune 8 has the same period.
    const Case cases[] = {
        // Notes: the finetune of the sample the channel names, or of an E5x since then.
        {{1, 856, 0, 0}, {1, NoteField(8, 1), 0, 0}, nullptr},  // C-1 at finetune 0
        {{1, c2, 0xC, 0x40}, {1, NoteField(0, 12), 0xC, 0x40}, nullptr},
        {{2, c2, 0, 0}, {2, NoteField(3, 12), 0, 0}, nullptr},  // sample 2 at finetune +3
        {{0, 404, 0, 0}, {0, NoteField(3, 13), 0, 0}, nullptr},
        {{0, c2, 0xE, 0x5F}, {0, NoteField(15, 12), 0, 0}, nullptr},  // E5F: finetune -1
        {{0, 453, 0, 0}, {0, NoteField(15, 11), 0, 0}, nullptr},      // and it stays
        {{1, c2, 0, 0}, {1, NoteField(0, 12), 0, 0}, nullptr},        // until a sample number
        {{1, 430, 0, 0},
         {1, NoteField(0, 12), 0, 0},
         "period 430 is no note of the period table: taken as C-2 (428)"},
        {{1, 113, 0, 0}, {1, NoteField(0, 35), 0, 0}, nullptr},  // B-3
        // Commands the player plays as a tracker does.
        {{0, 0, 0x1, 0x10}, {0, 0, 0x1, 0x10}, nullptr},
        {{0, 0, 0x2, 0x08}, {0, 0, 0x2, 0x08}, nullptr},
        {{0, 0, 0x3, 0x20}, {0, 0, 0x3, 0x20}, nullptr},
        {{0, 0, 0x4, 0x46}, {0, 0, 0x4, 0x46}, nullptr},
        {{0, 0, 0x4, 0x80}, {0, 0, 0x4, 0x86}, nullptr},  // the depth remembered
        {{0, 0, 0x4, 0x03}, {0, 0, 0x4, 0x83}, nullptr},  // the speed remembered
        {{0, 0, 0x5, 0x04}, {0, 0, 0x5, 0x04}, nullptr},
        {{0, 0, 0x5, 0x21}, {0, 0, 0x5, 0x20}, nullptr},  // both halves: up
        {{0, 0, 0x7, 0x04}, {0, 0, 0x7, 0x04}, nullptr},  // the show's sync
        {{0, 0, 0x8, 0x80}, {0, 0, 0x8, 0x80}, nullptr},
        {{0, 0, 0x9, 0x10}, {0, 0, 0x9, 0x10}, nullptr},
        {{0, 0, 0x9, 0x00}, {0, 0, 0x9, 0x10}, nullptr},  // the offset remembered
        {{0, 0, 0xA, 0x21}, {0, 0, 0xA, 0x20}, nullptr},  // both halves: up
        {{0, 0, 0xA, 0x03}, {0, 0, 0xA, 0x03}, nullptr},
        {{0, 0, 0xB, 0x00}, {0, 0, 0xB, 0x00}, nullptr},
        {{0, 0, 0xD, 0x10}, {0, 0, 0xD, 0x10}, nullptr},
        {{0, 0, 0xE, 0x12}, {0, 0, 0xE, 0x12}, nullptr},
        {{0, 0, 0xE, 0x23}, {0, 0, 0xE, 0x23}, nullptr},
        {{0, 0, 0xE, 0x60}, {0, 0, 0xE, 0x60}, nullptr},
        {{0, 0, 0xE, 0x85}, {0, 0, 0xE, 0x85}, nullptr},
        {{0, 0, 0xE, 0x93}, {0, 0, 0xE, 0x93}, nullptr},
        {{0, 0, 0xE, 0xA2}, {0, 0, 0xE, 0xA2}, nullptr},
        {{0, 0, 0xE, 0xB2}, {0, 0, 0xE, 0xB2}, nullptr},
        {{0, 0, 0xE, 0xC3}, {0, 0, 0xE, 0xC3}, nullptr},
        {{0, 0, 0xF, 0x06}, {0, 0, 0xF, 0x06}, nullptr},
        {{0, 0, 0xF, 0x7D}, {0, 0, 0xF, 0x7D}, nullptr},
        // Played otherwise.
        {{1, c2, 0x5, 0x30},
         {1, NoteField(0, 12), 0x5, 0x30},
         "530 with a note starts the note at once in the show (a tracker slides to it)"},
        {{0, 0, 0xF, 0x00}, {0, 0, 0xF, 0x00}, "F00 waits 256 ticks for the next row"},
        {{0, 0, 0xF, 0x20}, {0, 0, 0xF, 0x20}, "tempo 32 plays as 48 in the show"},
        // Not played: kept.
        {{0, 0, 0x0, 0x37}, {0, 0, 0x0, 0x37}, "037 (arpeggio) is not played by the show"},
        {{0, 0, 0x6, 0x12}, {0, 0, 0x6, 0x12}, "612 (vibrato and volume slide) is not played"},
        {{0, 0, 0xE, 0x01}, {0, 0, 0xE, 0x01}, "E01 (filter) is not played"},
        {{0, 0, 0xE, 0x31}, {0, 0, 0xE, 0x31}, "E31 (glissando) is not played"},
        {{0, 0, 0xE, 0x42}, {0, 0, 0xE, 0x42}, "E42 (vibrato waveform) is not played"},
        {{0, 0, 0xE, 0x71}, {0, 0, 0xE, 0x71}, "E71 (tremolo waveform) is not played"},
        {{0, 0, 0xE, 0xD2}, {0, 0, 0xE, 0xD2}, "ED2 (note delay) is not played"},
        {{0, 0, 0xE, 0xE3}, {0, 0, 0xE, 0xE3}, "EE3 (pattern delay) is not played"},
        {{0, 0, 0xE, 0xF1}, {0, 0, 0xE, 0xF1}, "EF1 (invert loop) is not played"},
    };
    // Each case takes one row of a single pattern, which has 64.
    static_assert(std::size(cases) <= 64);
    Mk mk;
    // The cases name these two samples: sample 1 at finetune 0 and sample 2 at 3, so that a note
    // shows which finetune it was read with.
    mk.samples[0].data.assign(64, 1);
    mk.samples[1].data.assign(64, 2);
    mk.samples[1].finetune = 3;
    // Channel 2 (the third) carries the cases; channel 0 a pattern delay of its own.
    for (size_t row = 0; row < std::size(cases); ++row) mk.At(0, int(row), 2) = cases[row].in;
    // A warning from another channel, in a row that also holds a case: it must be reported as
    // channel 1 and leave the notes and memories of channel 3 as they were.
    mk.At(0, 5, 0) = {0, 0, 0xE, 0xE1};

    std::vector<std::string> warnings, notes;
    const tools::Module m = Read(mk, warnings, notes);
    // Begins with the one warning that no case accounts for; the loop adds those of the cases.
    std::vector<std::string> expected{
        "pattern 0 row 5 channel 1: EE1 (pattern delay) is not "
        "played by the show: kept, the player ignores it"};
    for (size_t row = 0; row < std::size(cases); ++row) {
        const Case& c = cases[row];
        EXPECT_EQ(m.Cell(0, int(row), 2), c.out) << "row " << row;
        if (!c.warning) continue;
        const std::string where = "pattern 0 row " + std::to_string(row) + " channel 3: ";
        // rfind with position 0 tests for a beginning. The text in where runs on to the channel
        // and its colon, so row 1 does not match a warning for row 10.
        const auto found = std::find_if(warnings.begin(), warnings.end(), [&](const auto& w) {
            return w.rfind(where, 0) == 0 && w.find(c.warning) != std::string::npos;
        });
        EXPECT_NE(found, warnings.end()) << where << c.warning;
        // Adds the whole warning that was found, so the final comparison leaves over only warnings
        // nobody expected. A missing one adds an empty string, since end() must not be
        // dereferenced.
        expected.push_back(found == warnings.end() ? "" : *found);
    }
    // Both lists are sorted because the order of the warnings is not under test.
    std::sort(expected.begin(), expected.end());
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings, expected) << "no warning for what the player plays as a tracker does";
    // A single note covers the sync commands, with a count for each value; the table has one 704,
    // hence "writes 4 (1 cell)".
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("7xx is the show's sync command"), std::string::npos);
    EXPECT_NE(notes[0].find("writes 4 (1 cell)"), std::string::npos);
}

// The memories follow the song: a pattern played after one that leaves another finetune is
// converted as at its first position, with a warning.
TEST(ModuleImport, PatternsFollowTheSongsMemories) {
    // Pattern 2 plays at position 1 with finetune 0 and at position 3, after the E52 of pattern 1,
    // with finetune 2. Its note can be stored in only one way, so the first position decides and
    // the second gives the warning.
    Mk mk;
    mk.patterns.assign(3, std::vector<Mk::Cell>(64 * 4));
    mk.samples[0].data.assign(32, 1);
    mk.At(0, 0, 0) = {1, 428, 0, 0};
    mk.At(1, 0, 0) = {0, 0, 0xE, 0x52};  // finetune +2 from here on
    mk.At(2, 0, 0) = {0, 428, 0, 0};     // a note without a sample number
    mk.songLength = 4;
    // The remaining orders become 0; only the first four are played.
    mk.orders = {0, 2, 1, 2};
    std::vector<std::string> warnings, notes;
    const tools::Module m = Read(mk, warnings, notes);
    EXPECT_EQ(m.Cell(2, 0, 0).noteField, NoteField(0, 12)) << "as at position 1";
    EXPECT_EQ(m.Cell(1, 0, 0), tools::ModuleCell{}) << "the E5x is in the note fields";
    EXPECT_EQ(warnings, std::vector<std::string>{"pattern 2 at position 3 follows other "
                                                 "finetunes or effect memories than at "
                                                 "position 1: converted as there"});
}

TEST(ModuleImport, SamplesLoopsAndTheirCardAddresses) {
    Mk mk;
    for (int n = 0; n < 5; ++n) {
        // Sizes 200, 400, 600, 800 and 1000: all even, and all different, so that a wrong start
        // address shows.
        mk.samples[size_t(n)].data.resize(size_t(200 * (n + 1)));
        for (size_t i = 0; i < mk.samples[size_t(n)].data.size(); ++i) {
            // The factor differs for each sample, so data taken from the wrong one does not
            // compare equal.
            mk.samples[size_t(n)].data[i] = int8_t(i * (n + 3));
        }
    }
    mk.samples[0].loopWords = 1;  // no loop
    mk.samples[1].volume = 70;
    // Only the low nibble counts: 0xF9 is expected as finetune 9.
    mk.samples[1].finetune = 0xF9;  // the high half is not the finetune's
    // Word 50 for 100 words is bytes 100 to 300, inside the 400 of this sample, so it is kept
    // whole.
    mk.samples[1].loopStartWords = 50;
    mk.samples[1].loopWords = 100;
    mk.samples[2].loopStartWords = 250;  // bytes 500..800 of 600
    mk.samples[2].loopWords = 150;
    // Word 400 is byte 800, exactly the size: the first start that leaves nothing to loop.
    mk.samples[3].loopStartWords = 400;  // past its 800 bytes
    mk.samples[3].loopWords = 10;
    mk.At(0, 0, 0) = {5, 428, 0, 0};
    std::vector<std::string> warnings, notes;
    const tools::Module m = Read(mk, warnings, notes);

    // The expected card layout worked out anew: 100 bytes before the first sample and 100 behind
    // each. The starts are 100, 400, 900, 1600 and 2500, and the first empty sample stands at
    // 3600.
    uint32_t address = 100;
    for (int n = 1; n <= 31; ++n) {
        const tools::ModuleSample& s = m.Sample(n);
        const std::vector<int8_t>& data = mk.samples[size_t(n - 1)].data;
        EXPECT_EQ(s.data, data) << n;
        EXPECT_EQ(s.start, address) << n;
        // For an empty sample the unsigned sum wraps round to one below its start: 3599 for a
        // start of 3600.
        EXPECT_EQ(s.last, address + data.size() - 1) << n;
        address += uint32_t(data.size()) + 100;
    }
    EXPECT_FALSE(m.Sample(1).Loops());
    EXPECT_EQ(m.Sample(2).volume, 64);
    EXPECT_EQ(m.Sample(2).finetune, 9);
    EXPECT_EQ(m.Sample(2).loopStart, 100);
    EXPECT_EQ(m.Sample(2).loopEnd, 300);
    EXPECT_EQ(m.Sample(3).loopStart, 500);
    EXPECT_EQ(m.Sample(3).loopEnd, 600);
    EXPECT_FALSE(m.Sample(4).Loops());
    EXPECT_EQ(m.Cell(0, 0, 0).noteField, NoteField(0, 12));
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "sample 2 (\"s\"): volume 70 plays as 64",
                            "sample 3 (\"s\"): its loop ends at byte 800, past its 600 bytes: "
                            "cut there",
                            "sample 4 (\"s\"): its loop starts at byte 800, past its 800 "
                            "bytes: played without a loop",
                        }));
}

// The only note sits in the last cell of the pattern. Read with a wrong row width, it would turn
// up in another row or channel.
TEST(ModuleImport, SixAndEightChannels) {
    for (const auto& [signature, channels] : {std::pair{"6CHN", 6}, {"8CHN", 8}}) {
        Mk mk;
        mk.signature = signature;
        mk.channels = channels;
        // Sized anew before At is called, because the default pattern has cells for four channels
        // only.
        mk.patterns.assign(1, std::vector<Mk::Cell>(size_t(64 * channels)));
        mk.samples[0].data.assign(8, 1);
        mk.At(0, 63, channels - 1) = {1, 428, 0xC, 0x20};
        std::vector<std::string> warnings, notes;
        const tools::Module m = Read(mk, warnings, notes);
        EXPECT_EQ(m.channelCount, channels);
        EXPECT_EQ(m.Cell(0, 63, channels - 1), (tools::ModuleCell{1, NoteField(0, 12), 0xC, 0x20}));
    }
}

// The name matters as much as the bytes, since ImportModule judges a file by its ending too. The
// rule need only be part of the message. An exception of another type is not caught here and fails
// the test through GoogleTest.
void ExpectRefused(const std::vector<uint8_t>& file, const std::string& name,
                   const std::string& rule) {
    std::vector<std::string> warnings, notes;
    try {
        tools::ImportModule(file, name, warnings, notes);
        ADD_FAILURE() << name << " was taken, not refused with: " << rule;
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(rule), std::string::npos) << name << ": " << e.what();
    }
}

TEST(ModuleImport, RefusesWhatTheShowCannotHold) {
    // Each call starts from a fresh module that would be accepted, with one sample of 100 bytes
    // and one note, so the change alone brings the refusal.
    const auto with = [](auto change) {
        Mk mk;
        mk.samples[0].data.assign(100, 1);
        mk.At(0, 0, 0) = {1, 428, 0, 0};
        change(mk);
        return mk.Bytes();
    };
    ExpectRefused(with([](Mk& mk) { mk.signature = "ABCD"; }), "a.mod",
                  "no 31-sample tracker module of 4, 6 or 8 channels: the signature at byte "
                  "1,080 is \"ABCD\"");
    ExpectRefused(std::vector<uint8_t>(600, 0), "short.mod", "ends inside the 1,084-byte header");
    ExpectRefused(with([](Mk& mk) { mk.songLength = 0; }), "a.mod", "song length 0");
    // The first size above 64,000 that a length in words can state.
    ExpectRefused(with([](Mk& mk) { mk.samples[3].data.assign(64002, 0); }), "a.mod",
                  "sample 4 (\"s\") has 64002 bytes: the show loads samples of at most 64,000");
    // 648 bytes of header, 40 * 1024 of patterns and 30000 of samples make 71608. The sample alone
    // stays under its own limit, so that only the total is refused.
    ExpectRefused(with([](Mk& mk) {
                      mk.patterns.assign(40, std::vector<Mk::Cell>(64 * 4));
                      mk.songLength = 40;
                      // A standard module states no pattern count: a reader takes it from the
                      // highest order, so the orders have to reach 39.
                      for (int i = 0; i < 40; ++i) mk.orders[size_t(i)] = uint8_t(i);
                      mk.samples[0].data.assign(30000, 1);
                  }),
                  "a.mod",
                  "the module takes 71608 bytes in the show's format (40 patterns of 1024 bytes, "
                  "30000 bytes of samples): the show unpacks it into a buffer of 65,536 bytes");
    // 1712 is twice 856, the longest period in the table at finetune 0: one octave too low.
    ExpectRefused(with([](Mk& mk) {
                      mk.At(0, 9, 1) = {1, 1712, 0, 0};
                  }),
                  "a.mod",
                  "pattern 0 row 9 channel 2: period 1712 lies outside the show's three octaves");
    // The two sample nibbles can carry 40 (0x28), so the number reaches the reader intact.
    ExpectRefused(with([](Mk& mk) {
                      mk.At(0, 2, 3) = {40, 428, 0, 0};
                  }),
                  "a.mod", "pattern 0 row 2 channel 4: sample 40: the format holds samples 1..31");
    // The only sample with data ends the file, so the 10 bytes come off its 100.
    std::vector<uint8_t> cut = with([](Mk&) {});
    cut.resize(cut.size() - 10);
    ExpectRefused(cut, "a.mod", "the file ends inside the data of sample 1 (\"s\") (90 of its 100");
    // The next three start from intact files whose contents do not suit the ending: a picture, a
    // tracker module, and a packed stream that unpacks well but holds no module.
    ExpectRefused(tools::ReadBinaryFile(test::SourcePath("data/logo.gif")), "logo.mod",
                  "its name ends in .mod but it is a GIF picture, not a tracker module");
    ExpectRefused(with([](Mk&) {}), "tracker.lzw",
                  "its name ends in .lzw but it is a tracker module, not a packed stream");
    ExpectRefused(tools::ReadBinaryFile(test::SourcePath("data/texture.lzw")), "texture.lzw",
                  "the packed stream holds 20480 bytes, no module in the show's format: ");
    ExpectRefused(std::vector<uint8_t>(3000, 0xC3), "noise.lzw", "no packed stream: ");
}

// The show's own format, plain or packed: taken as it is when the show can hold it.
TEST(ModuleImport, TheShowsOwnFormat) {
    const std::vector<uint8_t> packed = tools::ReadBinaryFile(test::SourcePath("data/module.lzw"));
    const std::vector<uint8_t> plain = ShowModuleBytes();
    std::vector<std::string> warnings, notes;
    EXPECT_EQ(tools::ImportModule(packed, "module.lzw", warnings, notes), packed);
    // The plain module must pack to the very bytes of data/module.lzw, so a change to the encoder
    // that alters its output fails here even if the stream still unpacks.
    EXPECT_EQ(tools::ImportModule(plain, "module.bin", warnings, notes), packed);
    EXPECT_TRUE(warnings.empty() && notes.empty());

    tools::Module m;
    std::string error;
    ASSERT_TRUE(tools::ParseModule(plain.data(), plain.size(), m, error)) << error;
    // Works on a copy, so m stays as parsed and the changes do not add up from one case to the
    // next.
    const auto with = [&](auto change) {
        tools::Module changed = m;
        change(changed);
        return tools::SerializeModule(changed);
    };
    // The ending .bin claims neither a tracker module nor a packed stream, which leads to the
    // check of the plain format and its longer message.
    const auto plainRefused = [](const std::vector<uint8_t>& bytes, const std::string& rule) {
        ExpectRefused(bytes, "module.bin",
                      "no module in the show's format (a tracker module's "
                      "name ends in .mod, a packed stream's in .lzw): " +
                          rule);
    };
    plainRefused(with([](tools::Module& x) { x.channelCount = 5; }),
                 "channel count 5 at byte 134: the show plays 4, 6 or 8 channels");
    // Patterns count from 0, so their number is the first one that is missing.
    plainRefused(with([](tools::Module& x) { x.orders[0] = uint8_t(x.patterns.size()); }),
                 "position 0 names pattern " + std::to_string(m.patterns.size()));
    // Only the start moves, so start, length and last address no longer agree.
    plainRefused(with([](tools::Module& x) { x.Sample(2).start = x.Sample(1).last + 10; }),
                 "sample 2: its last card address");
    // Here the last address moves along and the record agrees with itself. What remains is the
    // place: 9 bytes behind sample 1, where the layout keeps 100.
    plainRefused(with([](tools::Module& x) {
                     x.Sample(2).start = x.Sample(1).last + 10;
                     x.Sample(2).last = x.Sample(2).start + uint32_t(x.Sample(2).data.size()) - 1;
                 }),
                 "sample 2 starts at card address");
    // Cell 5 is row 1, channel 2 at four channels. The table's 16 finetunes of 36 notes give
    // fields up to 1151.
    plainRefused(with([](tools::Module& x) { x.patterns[0][5].noteField = 1200; }),
                 "pattern 0 row 1 channel 2: note field 1200 lies beyond the period table");
    // Refused here, while a tracker module's volume of 70 is lowered to 64 with a warning: the
    // show's own format is taken unchanged or not at all.
    plainRefused(with([](tools::Module& x) { x.Sample(1).volume = 65; }),
                 "sample 1: volume 65: at most 64");
    std::vector<uint8_t> longer = plain;
    // The module in front is complete, so it is only the surplus that is refused.
    longer.insert(longer.end(), 3, 0);
    plainRefused(longer, "3 bytes follow the module's last sample");
}

}  // namespace
