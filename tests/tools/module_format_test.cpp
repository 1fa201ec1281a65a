// The tools' module library: the show's byte format both ways, the card layout, the packed
// stream, and the conversion to a standard tracker module.
#include "tools/lib/module_format.h"

#include <gtest/gtest.h>

#include "tests/tools/lzw_literal.h"

namespace {

using tools::Module;
using tools::ModuleCell;
using tools::NoteField;

Module TwoPatternModule() {
    Module m;
    m.songLength = 3;
    m.orders[0] = 1;
    m.orders[1] = 0;
    m.orders[2] = 1;
    m.patterns.assign(2, tools::EmptyPattern(4));
    m.Sample(1).data = {10, 20, 30, 40, 50};
    m.Sample(1).volume = 48;
    m.Sample(3).data = {-1, -2, -3, -4};
    m.Sample(3).finetune = 3;
    m.Sample(3).loopStart = 2;
    m.Sample(3).loopEnd = 4;
    m.Cell(0, 5, 2) = {3, NoteField(3, 12), 0xA, 0x0F};
    m.Cell(1, 63, 3) = {31, NoteField(0, 35), 0x7, 0x06};
    tools::LayOutSamples(m);
    return m;
}

TEST(ModuleFormatTest, SerialisedBytesFollowTheShowsLayoutAndParseBack) {
    const Module m = TwoPatternModule();
    const std::vector<uint8_t> bytes = tools::SerializeModule(m);
    ASSERT_EQ(bytes.size(), 648u + 2 * 1024 + 5 + 4);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[130], 'M');
    EXPECT_EQ(bytes[134], 4);
    EXPECT_EQ(bytes[135], 2);
    // Record 3: start 100 + 5 + 100 + 0 + 100 = 305, length 4, last 308, finetune, loop.
    const uint8_t* r3 = &bytes[136 + 2 * 16];
    EXPECT_EQ(r3[0] | r3[1] << 8, 305);
    EXPECT_EQ(r3[4], 4);
    EXPECT_EQ(r3[6] | r3[7] << 8, 308);
    EXPECT_EQ(r3[11], 3);
    EXPECT_EQ(r3[14], 4);
    // Pattern 0, row 5, channel 2: sample 3, note field (3 x 36 + 12) x 2 = 240, A0F.
    const uint8_t* cell = &bytes[648 + 5 * 16 + 2 * 4];
    EXPECT_EQ(cell[0], 0x00);
    EXPECT_EQ(cell[1], 240);
    EXPECT_EQ(cell[2], 0x3A);
    EXPECT_EQ(cell[3], 0x0F);
    // Sample 31 in pattern 1 row 63 channel 3: the sample's high nibble sits in byte 0.
    const uint8_t* high = &bytes[648 + 1024 + 63 * 16 + 3 * 4];
    EXPECT_EQ(high[0], 0x10);
    EXPECT_EQ(high[2], 0xF7);
    // Sample data in record order right behind the patterns.
    EXPECT_EQ(bytes[648 + 2048], 10);
    EXPECT_EQ(int8_t(bytes[648 + 2048 + 5]), -1);

    Module back;
    std::string error;
    ASSERT_TRUE(tools::ParseModule(bytes.data(), bytes.size(), back, error)) << error;
    EXPECT_EQ(back, m);
    for (size_t cut : {size_t(0), size_t(647), size_t(648 + 1023), bytes.size() - 1}) {
        EXPECT_FALSE(tools::ParseModule(bytes.data(), cut, back, error)) << cut;
        EXPECT_FALSE(error.empty());
    }
}

TEST(ModuleFormatTest, SamplesAreLaidOutWithHundredBytesOfSilenceBehindEach) {
    Module m;
    m.Sample(1).data.resize(1000);
    m.Sample(3).data.resize(7);
    tools::LayOutSamples(m);
    EXPECT_EQ(m.Sample(1).start, 100u);
    EXPECT_EQ(m.Sample(1).last, 1099u);
    EXPECT_EQ(m.Sample(2).start, 1200u) << "empty samples take their place too";
    EXPECT_EQ(m.Sample(2).last, 1199u);
    EXPECT_EQ(m.Sample(3).start, 1300u);
    EXPECT_EQ(m.Sample(4).start, 1407u);
}

TEST(ModuleFormatTest, NoteFieldsReadThePeriodTableAsTheShowDoes) {
    EXPECT_EQ(tools::PeriodOfNoteField(NoteField(0, 12)), 428);
    EXPECT_EQ(tools::PeriodOfNoteField(NoteField(8, 10)), 504);
    EXPECT_EQ(tools::PeriodOfNoteField(NoteField(13, 17)), 338);
    // Odd field 2k + 1: high byte of entry k, low byte of entry k + 1 as the high byte.
    EXPECT_EQ(tools::PeriodOfNoteField(1), (856 >> 8) | ((808 & 0xFF) << 8));
    EXPECT_EQ(tools::PeriodOfNoteField(1150), 114);
    EXPECT_EQ(tools::PeriodOfNoteField(1151), 0);
}

TEST(ModuleFormatTest, HeaderlessStreamsUnpack) {
    std::vector<uint8_t> bytes(3000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 300);
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(tools::UnpackHeaderlessStream(test::PackLiteral(bytes), out, error)) << error;
    EXPECT_EQ(out, bytes);
    std::vector<uint8_t> cut = test::PackLiteral(bytes);
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(tools::UnpackHeaderlessStream(cut, out, error));
}

TEST(ModuleFormatTest, StandardModuleKeepsTheMusicAndMarksWhatItCannotSay) {
    Module m = TwoPatternModule();
    m.Cell(1, 0, 0) = {1, NoteField(0, 1), 0, 0};
    m.Cell(1, 1, 1) = {1, NoteField(2, 5), 0, 0};       // needs E52
    m.Cell(1, 2, 1) = {1, NoteField(2, 5), 0xC, 0x20};  // needs E52, effect taken
    m.Cell(1, 3, 0) = {0, 3, 0, 0};                     // odd note field
    std::vector<std::string> warnings;
    const std::vector<uint8_t> mk = tools::ConvertToStandardModule(m, warnings);
    ASSERT_EQ(mk.size(), 1084u + 2 * 1024 + 6 + 4);
    EXPECT_EQ(mk[950], 3) << "song length";
    EXPECT_EQ(mk[951], 0x7F) << "restart byte";
    EXPECT_EQ(std::string(mk.begin() + 1080, mk.begin() + 1084), "M.K.");
    // Sample 1: 5 bytes -> 3 words, no loop -> loop length 1; sample 3 loops bytes 2..3.
    EXPECT_EQ(mk[20 + 22] << 8 | mk[20 + 23], 3);
    EXPECT_EQ(mk[20 + 25], 48);
    EXPECT_EQ(mk[20 + 28] << 8 | mk[20 + 29], 1);
    const uint8_t* h3 = &mk[20 + 2 * 30];
    EXPECT_EQ(h3[24], 3);
    EXPECT_EQ(h3[26] << 8 | h3[27], 1);
    EXPECT_EQ(h3[28] << 8 | h3[29], 1);

    auto cell = [&](int pattern, int row, int channel) {
        return &mk[1084 + size_t(pattern) * 1024 + size_t(row) * 16 + size_t(channel) * 4];
    };
    // Order 0 names pattern 1: F7D on its first row, in the first free effect.
    EXPECT_EQ(cell(1, 0, 0)[2], 0x1F);
    EXPECT_EQ(cell(1, 0, 0)[3], 0x7D);
    EXPECT_EQ(cell(0, 0, 0)[2], 0x00) << "only the first position";
    EXPECT_EQ(cell(1, 0, 0)[0] << 8 | cell(1, 0, 0)[1], 808);
    // Finetune 2 on a finetune-0 sample: the finetune-0 period and an E52.
    EXPECT_EQ(cell(1, 1, 1)[0] << 8 | cell(1, 1, 1)[1], 640);
    EXPECT_EQ(cell(1, 1, 1)[2], 0x1E);
    EXPECT_EQ(cell(1, 1, 1)[3], 0x52);
    EXPECT_EQ(cell(1, 2, 1)[2], 0x1C) << "the volume command stays";
    // Sample 3 has finetune 3: its note needs nothing more.
    EXPECT_EQ(cell(0, 5, 2)[0] << 8 | cell(0, 5, 2)[1], 428);
    EXPECT_EQ(cell(0, 5, 2)[2], 0x3A);
    // 7xx is the show's sync: it plays nothing in a standard player.
    EXPECT_EQ(cell(1, 63, 3)[0], 0x10);
    EXPECT_EQ(cell(1, 63, 3)[2], 0xF0);
    EXPECT_EQ(cell(1, 63, 3)[3], 0x00);
    EXPECT_EQ(cell(1, 3, 0)[1], 0) << "the odd note field is dropped";
    // Sample data as the card holds it: the last byte 0, padded to whole words.
    const size_t data = 1084 + 2 * 1024;
    EXPECT_EQ(mk[data], 10);
    EXPECT_EQ(mk[data + 3], 40);
    EXPECT_EQ(mk[data + 4], 0);
    EXPECT_EQ(mk[data + 5], 0);
    EXPECT_EQ(int8_t(mk[data + 6]), -1);
    EXPECT_EQ(mk[data + 9], 0);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("E5x"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("note field 3"), std::string::npos) << warnings[1];
}

TEST(ModuleFormatTest, OrdersNamingMissingPatternsGiveEmptyPatterns) {
    Module m;
    m.patterns.assign(1, tools::EmptyPattern(4));
    m.songLength = 2;
    m.orders[1] = 4;
    m.Cell(0, 0, 0) = {0, 0, 0xF, 0x20};
    std::vector<std::string> warnings;
    const std::vector<uint8_t> mk = tools::ConvertToStandardModule(m, warnings);
    ASSERT_EQ(mk.size(), 1084u + 5 * 1024);
    EXPECT_EQ(mk[1084 + 2], 0x0F);
    EXPECT_EQ(mk[1084 + 3], 0x30) << "the show's tempo floor of 48";
    EXPECT_EQ(mk[1084 + 4 + 2], 0x00) << "a tempo is set already: no F7D";
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
