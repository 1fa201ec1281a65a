// The module player, driven by its interrupt on a table of cells and checked by the register
// writes it makes on the card.
#include "music/player.h"

#include "base/globals.h"
#include "music/player_timer.h"
#include "tests/music/music_fixture.h"

namespace {

using test::CardAddress;
using tools::Module;
using tools::ModuleCell;
using tools::NoteField;

// Note fields of the periods the tests use (finetune row 8 holds 856 at entry 1, since the
// field 0 of finetune 0 means no note).
constexpr uint16_t k856 = NoteField(8, 1);
constexpr uint16_t k640 = NoteField(0, 5);
constexpr uint16_t k428 = NoteField(0, 12);
constexpr uint16_t k113 = NoteField(0, 35);

std::vector<uint16_t> Fc(std::initializer_list<int> periods) {
    std::vector<uint16_t> values;
    for (int p : periods) values.push_back(GusFrequencyControl(uint16_t(p)));
    return values;
}

std::vector<uint16_t> Volumes(std::initializer_list<int> levels) {
    std::vector<uint16_t> values;
    for (int v : levels) values.push_back(volumeTable[v]);
    return values;
}

class PlayerTest : public test::MusicTest {
  protected:
    PlayerTest() {
        m.songLength = 4;
        m.orders = {0, 1, 2, 3};
        m.patterns.assign(4, tools::EmptyPattern(4));
        m.Sample(1).data.assign(2000, 1);
        m.Sample(1).volume = 40;
        m.Sample(2).data.assign(600, 2);
        m.Sample(2).volume = 20;
        m.Sample(2).loopStart = 100;
        m.Sample(2).loopEnd = 600;
        m.Sample(3).data.assign(100, 3);
        m.Sample(3).volume = 60;
        tools::LayOutSamples(m);
    }
    ModuleCell& At(int pattern, int row, int channel) { return m.Cell(pattern, row, channel); }
    void Interrupts(int n) {
        for (int i = 0; i < n; ++i) PlayerInterrupt();
    }
    // The start of the voice: the writes of voice control 0 or 8 that start it.
    int VoiceStarts(uint8_t voice) {
        int starts = 0;
        for (uint16_t v : gus().Values(voice, 0x00)) starts += (v & 3) == 0;
        return starts;
    }
    std::vector<uint16_t> Freq(uint8_t voice) { return gus().Values(voice, 0x01); }
    std::vector<uint16_t> Vol(uint8_t voice) { return gus().Values(voice, 0x09); }

    Module m;
};

TEST_F(PlayerTest, TheFirstRowPlaysOnTheSixthInterruptAndStartsItsNote) {
    At(0, 0, 1) = {1, k428, 0, 0};
    Load(m);
    Interrupts(5);
    EXPECT_TRUE(gus().log.empty());
    Interrupts(1);
    // Volume 0, stop, pitch, start, volume: five card routines for a new note.
    const std::vector<test::GusWrite>& log = gus().log;
    ASSERT_EQ(log.size(), 17u);
    EXPECT_EQ(log.front(), (test::GusWrite{1, 0x09, volumeTable[0]}));
    EXPECT_EQ(Freq(1), Fc({428}));
    EXPECT_EQ(CardAddress(gus().Values(1, 0x0A)[0], gus().Values(1, 0x0B)[0]), 100u);
    EXPECT_EQ(VoiceStarts(1), 1);
    EXPECT_EQ(log.back(), (test::GusWrite{1, 0x09, volumeTable[40]}));
    for (const test::GusWrite& w : log) EXPECT_EQ(w.voice, 1);
}

TEST_F(PlayerTest, SampleAndNoteAloneDoWhatTheCellSays) {
    At(0, 0, 0) = {1, k428, 0, 0};
    At(0, 1, 0) = {2, 0, 0, 0};     // sample alone: its volume, no restart
    At(0, 2, 0) = {0, k640, 0, 0};  // note alone: sample 2 again at its volume
    At(0, 3, 0) = {0, 0, 0xC, 10};
    At(0, 4, 0) = {0, k428, 0, 0};  // at the channel's current volume
    Load(m);
    Interrupts(6);
    gus().Clear();
    Interrupts(6);
    EXPECT_EQ(Vol(0), Volumes({20}));
    EXPECT_EQ(VoiceStarts(0), 0);
    gus().Clear();
    Interrupts(6);
    EXPECT_EQ(VoiceStarts(0), 1);
    EXPECT_EQ(Freq(0), Fc({640}));
    EXPECT_EQ(Vol(0), Volumes({0, 20}));
    // Sample 2 loops: loop start 100 bytes in, end at loop end - 1.
    const uint32_t start2 = m.Sample(2).start;
    EXPECT_EQ(CardAddress(gus().Values(0, 0x02)[0], gus().Values(0, 0x03)[0]), start2 + 100);
    EXPECT_EQ(CardAddress(gus().Values(0, 0x04)[0], gus().Values(0, 0x05)[0]), start2 + 599);
    Interrupts(6);
    gus().Clear();
    Interrupts(6);
    EXPECT_EQ(Vol(0), Volumes({0, 10}));
}

// A note with a command on row 0 of channel 0: the pitch and volume writes of the row and its
// five ticks.
struct TickCase {
    const char* name;
    ModuleCell cell;
    std::vector<int> periods;  // the note's, then one per tick that writes
    std::vector<int> volumes;  // the note's start (0, then its volume), then per tick
};

class PlayerTickTest : public PlayerTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(PlayerTickTest, RowAndTicks) {
    At(0, 0, 0) = GetParam().cell;
    Load(m);
    Interrupts(11);
    std::vector<uint16_t> periods, volumes;
    for (int p : GetParam().periods) periods.push_back(GusFrequencyControl(uint16_t(p)));
    for (int v : GetParam().volumes) volumes.push_back(volumeTable[v]);
    EXPECT_EQ(Freq(0), periods);
    EXPECT_EQ(Vol(0), volumes);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PlayerTickTest,
    ::testing::Values(
        TickCase{"PortaUpStopsAt56", {1, k113, 0x1, 0x10}, {113, 97, 81, 65, 56, 56}, {0, 40}},
        TickCase{"PortaDownStopsAt1500",
                 {1, k856, 0x2, 0xFF},
                 {856, 1111, 1366, 1500, 1500, 1500},
                 {0, 40}},
        TickCase{"ArpeggioPlaysNothing", {1, k428, 0x0, 0x37}, {428}, {0, 40}},
        TickCase{"SixPlaysNothing", {1, k428, 0x6, 0x11}, {428}, {0, 40}},
        TickCase{"VolumeSlideUp", {1, k428, 0xA, 0x30}, {428}, {0, 40, 43, 46, 49, 52, 55}},
        TickCase{"VolumeSlideDownStopsAt0", {1, k428, 0xA, 0x0F}, {428}, {0, 40, 25, 10, 0, 0, 0}},
        TickCase{"VolumeSlideWithBothNibblesDoesNothing", {1, k428, 0xA, 0x11}, {428}, {0, 40}},
        TickCase{"SetVolume50Is64", {1, k428, 0xC, 0x50}, {428}, {0, 64}},
        TickCase{"SetVolume0", {1, k428, 0xC, 0x00}, {428}, {0, 0}},
        TickCase{"FinePortaUp", {1, k113, 0xE, 0x1F}, {98, 98}, {0, 40}},
        TickCase{"FinePortaDown", {1, k856, 0xE, 0x2F}, {871, 871}, {0, 40}},
        TickCase{"FineVolumeUp", {1, k428, 0xE, 0xA8}, {428}, {0, 48}},
        TickCase{"FineVolumeUpPast64IsNoChange", {3, k428, 0xE, 0xAF}, {428}, {0, 60}},
        TickCase{"FineVolumeDown", {1, k428, 0xE, 0xB8}, {428}, {0, 32}},
        TickCase{"NoteCutOnTick2", {1, k428, 0xE, 0xC2}, {428}, {0, 40, 0}},
        TickCase{"NoteCutOnTick0", {1, k428, 0xE, 0xC0}, {428}, {0, 40, 0}},
        // E93 at speed 6: a retrigger on tick 3, at the channel's volume.
        TickCase{"Retrigger", {1, k428, 0xE, 0x93}, {428}, {0, 40, 0, 40}},
        TickCase{"RetriggerEvery0TicksIsNone", {1, k428, 0xE, 0x90}, {428}, {0, 40}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(PlayerTest, FinePortaAppliesOnTheRowItself) {
    // E1x and E2x write their pitch on the row's tick; the note's own pitch comes after it.
    At(0, 0, 0) = {1, k113, 0xE, 0x1F};
    At(0, 1, 0) = {0, 0, 0xE, 0x1F};
    Load(m);
    Interrupts(12);
    EXPECT_EQ(Freq(0), Fc({98, 98, 83}));
}

TEST_F(PlayerTest, TonePortamentoSlidesInsteadOfStartingTheNote) {
    At(0, 0, 0) = {1, k428, 0, 0};
    At(0, 1, 0) = {2, k856, 0x3, 0x40};  // slide to 856 at 64 a tick; sample 2 sets volume 20
    At(0, 2, 0) = {0, 0, 0x3, 0x00};     // 300: on with the last speed and target
    At(0, 3, 0) = {0, k640, 0x3, 0x00};  // a new target, the same speed
    Load(m);
    Interrupts(5 + 6);
    gus().Clear();
    Interrupts(6);
    EXPECT_EQ(VoiceStarts(0), 0) << "no new note is started";
    EXPECT_TRUE(Vol(0).empty()) << "the sample's volume is not written on that row";
    EXPECT_EQ(Freq(0), Fc({492, 556, 620, 684, 748}));
    EXPECT_EQ(channelState[0].volume, 20);
    gus().Clear();
    Interrupts(6);
    EXPECT_EQ(Freq(0), Fc({812, 856})) << "reaches the target and stays";
    gus().Clear();
    Interrupts(6);
    EXPECT_EQ(Freq(0), Fc({792, 728, 664, 640}));
}

TEST_F(PlayerTest, PortaAndVolumeSlideStartsItsNoteAtOnce) {
    At(0, 0, 0) = {1, k856, 0, 0};
    At(0, 1, 0) = {0, k428, 0x3, 0x10};  // target 428, speed 16
    At(0, 2, 0) = {0, k640, 0x5, 0x02};  // a note: started, then slid towards 428
    Load(m);
    Interrupts(5 + 12);
    gus().Clear();
    Interrupts(6);
    EXPECT_EQ(VoiceStarts(0), 1);
    EXPECT_EQ(Freq(0), Fc({640, 624, 608, 592, 576, 560}));
    EXPECT_EQ(Vol(0), Volumes({0, 40, 38, 36, 34, 32, 30}));
}

TEST_F(PlayerTest, VibratoContinuesFromItsPositionAndIsUndoneByTheNextRow) {
    At(0, 0, 0) = {1, k428, 0x4, 0x48};  // rate 4, depth 8
    At(0, 1, 0) = {0, k428, 0x4, 0x00};  // a new note: the position is not reset
    At(0, 2, 0) = {0, 0, 0xC, 0x20};     // no vibrato: the undisplaced pitch first
    Load(m);
    Interrupts(11);
    // d = (vibratoTable[pos] x 8) >> 7 at positions 0, 4, 8, 12, 16.
    EXPECT_EQ(Freq(0), Fc({428, 428, 434, 439, 442, 443}));
    gus().Clear();
    Interrupts(6);
    // Positions 20, 24, 28, then -32 and -28 (below zero the displacement is subtracted).
    EXPECT_EQ(Freq(0), Fc({428, 442, 439, 434, 428, 422}));
    gus().Clear();
    Interrupts(1);
    EXPECT_EQ(Freq(0), Fc({428}));
    EXPECT_EQ(channelState[0].vibratoPos, -24);
}

TEST_F(PlayerTest, SyncPanAndSampleOffsetAreRowCommands) {
    syncByte = 9;
    At(0, 0, 0) = {1, k428, 0x7, 0x00};
    At(0, 1, 0) = {0, 0, 0x7, 0x05};
    At(0, 0, 1) = {0, 0, 0x8, 0x80};
    At(0, 1, 1) = {0, 0, 0x8, 0x7F};
    At(0, 2, 1) = {0, 0, 0xE, 0x8B};
    At(0, 0, 2) = {1, k428, 0x9, 0x07};  // 1,792 < 2,000 bytes: starts 7 x 256 in
    At(0, 1, 2) = {1, k428, 0x9, 0x08};  // 2,048 is past the sample: from its start
    Load(m);
    Interrupts(5);
    EXPECT_EQ(syncByte, 9);
    Interrupts(1);
    EXPECT_EQ(syncByte, 0) << "700 writes 0 on the row's first tick";
    EXPECT_EQ(CardAddress(gus().Values(2, 0x0A)[0], gus().Values(2, 0x0B)[0]), 100u + 1792);
    Interrupts(6);
    EXPECT_EQ(syncByte, 5);
    EXPECT_EQ(CardAddress(gus().Values(2, 0x0A)[2], gus().Values(2, 0x0B)[2]), 100u);
    Interrupts(6);
    EXPECT_EQ(gus().Values(1, 0x0C), (std::vector<uint16_t>{15, 0, 11}));
}

// Row markers: channel 3 sets its volume to the row number and channel 2 pans to the
// pattern number, so the card's writes show which rows play in which order.
class PlayerFlowTest : public PlayerTest {
  protected:
    PlayerFlowTest() {
        for (int p = 0; p < 4; ++p) {
            for (int r = 0; r < 64; ++r) {
                At(p, r, 2) = {0, 0, 0xE, uint8_t(0x80 | p)};
                At(p, r, 3) = {0, 0, 0xC, uint8_t(r)};
            }
        }
    }
    struct Played {
        int pattern, row;
        friend bool operator==(const Played&, const Played&) = default;
    };
    std::vector<Played> Rows(int count) {
        gus().Clear();
        Interrupts(6 * count);
        std::vector<Played> rows;
        int pattern = -1;
        for (const test::GusWrite& w : gus().log) {
            if (w.voice == 2 && w.reg == 0x0C) pattern = w.value;
            if (w.voice == 3 && w.reg == 0x09) {
                const int level =
                    int(std::find(volumeTable, volumeTable + 65, w.value) - volumeTable);
                rows.push_back({pattern, level});
            }
        }
        return rows;
    }
};

TEST_F(PlayerFlowTest, JumpsAndBreaksInEitherOrder) {
    struct Case {
        const char* name;
        ModuleCell first, second;  // channels 0 and 1 of pattern 0, row 2
        Played next;
    };
    const Case cases[] = {
        {"break", {0, 0, 0xD, 0x10}, {}, {1, 10}},
        {"break past 63 goes to row 0", {0, 0, 0xD, 0x70}, {}, {1, 0}},
        {"jump", {0, 0, 0xB, 0x02}, {}, {2, 0}},
        {"jump past the song", {0, 0, 0xB, 0x09}, {}, {0, 0}},
        {"jump then break: the break's row", {0, 0, 0xB, 0x02}, {0, 0, 0xD, 0x05}, {2, 5}},
        {"break then jump: the jump wins", {0, 0, 0xD, 0x05}, {0, 0, 0xB, 0x03}, {3, 0}},
        {"two breaks: the first counts", {0, 0, 0xD, 0x05}, {0, 0, 0xD, 0x07}, {1, 5}},
    };
    for (const Case& c : cases) {
        ResetShowState();
        gusPort = kPort;
        At(0, 2, 0) = c.first;
        At(0, 2, 1) = c.second;
        Load(m);
        const std::vector<Played> rows = Rows(4);
        EXPECT_EQ(rows, (std::vector<Played>{{0, 0}, {0, 1}, {0, 2}, c.next})) << c.name;
    }
}

TEST_F(PlayerFlowTest, PatternLoopPlaysItsRowsThreeTimes) {
    At(0, 16, 0) = {0, 0, 0xE, 0x60};
    At(0, 31, 0) = {0, 0, 0xE, 0x62};
    Load(m);
    const std::vector<Played> rows = Rows(32 + 16 + 16 + 2);
    std::vector<Played> expected;
    for (int r = 0; r < 32; ++r) expected.push_back({0, r});
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = 16; r < 32; ++r) expected.push_back({0, r});
    }
    expected.push_back({0, 32});
    expected.push_back({0, 33});
    EXPECT_EQ(rows, expected);
}

TEST_F(PlayerFlowTest, TheSongRepeatsAndMissingPatternsPlayEmpty) {
    m.songLength = 3;
    m.orders[1] = 9;  // a pattern the module does not hold
    Load(m);
    std::vector<Played> rows = Rows(64 * 3 + 1);
    ASSERT_EQ(rows.size(), 64u * 2 + 1);
    EXPECT_EQ(rows[63], (Played{0, 63}));
    EXPECT_EQ(rows[64], (Played{2, 0})) << "position 1 played 64 silent rows";
    EXPECT_EQ(rows[128], (Played{0, 0})) << "the song starts again";
    EXPECT_EQ(songPos, 0);
}

TEST_F(PlayerTest, SpeedAndTempo) {
    At(0, 0, 0) = {0, 0, 0xF, 0x1F};
    At(0, 1, 0) = {0, 0, 0xF, 0x00};
    At(0, 2, 0) = {0, 0, 0xF, 0x20};
    At(0, 3, 0) = {0, 0, 0xF, 0xFF};
    for (int r = 0; r < 4; ++r) At(0, r, 1) = {0, 0, 0xC, uint8_t(r)};
    Load(m);
    Interrupts(6);
    EXPECT_EQ(speed, 31);
    gus().Clear();
    Interrupts(30);
    EXPECT_TRUE(Vol(1).empty());
    Interrupts(1);
    EXPECT_EQ(Vol(1), Volumes({1})) << "speed 31: the next row 31 ticks later";
    EXPECT_EQ(speed, 0);
    gus().Clear();
    Interrupts(255);
    EXPECT_TRUE(Vol(1).empty());
    Interrupts(1);
    EXPECT_EQ(Vol(1), Volumes({2})) << "speed 0: the next row 256 ticks later";
    // F20 runs the timer as tempo 48 does; FFF as tempo 255.
    EXPECT_EQ(machine().PitDevice().ReloadValue(), 62798u);
    EXPECT_EQ(machine().PitDevice().Mode(), 3);
    Interrupts(256);
    EXPECT_EQ(machine().PitDevice().ReloadValue(), 11697u);
    EXPECT_EQ(TimerDivisorForTempo(125), 23863);
}

TEST_F(PlayerTest, CellsOutsideTheFormatAreSafe) {
    At(0, 0, 0) = {0, k428, 0, 0};    // a note on a channel that never had a sample
    At(0, 0, 1) = {40, k428, 0, 0};   // sample 40: ignored, so no sample either
    At(0, 0, 2) = {1, 1151, 0, 0};    // a note field past the table: no note
    At(0, 0, 3) = {1, 3, 0, 0};       // odd field: 808's high byte, 762's low byte above
    At(0, 1, 0) = {0, 0, 0xE, 0x93};  // no retrigger without a sample
    Load(m);
    Interrupts(5 + 12);
    EXPECT_EQ(VoiceStarts(0), 0);
    EXPECT_EQ(VoiceStarts(1), 0);
    EXPECT_EQ(VoiceStarts(2), 0);
    EXPECT_EQ(Vol(2), Volumes({40})) << "the sample's volume, without a note";
    EXPECT_EQ(VoiceStarts(3), 1);
    EXPECT_TRUE(Freq(3).empty()) << "a period above 2,000 keeps the voice's pitch";
    EXPECT_EQ(channelState[3].period, (808 >> 8) | ((762 & 0xFF) << 8));
}

TEST_F(PlayerTest, EightChannelsAndMoreThanEight) {
    for (int channels : {8, 12}) {
        ResetShowState();
        gusPort = kPort;
        Module wide = m;
        wide.channelCount = uint8_t(channels);
        wide.patterns.assign(4, tools::EmptyPattern(channels));
        for (int c = 0; c < channels; ++c) wide.Cell(0, 1, c) = {1, k428, 0xC, uint8_t(c)};
        Load(wide);
        Interrupts(12);
        for (uint8_t c = 0; c < 14; ++c) {
            EXPECT_EQ(VoiceStarts(c), c < 8 ? 1 : 0) << channels << " channels, voice " << int(c);
        }
        EXPECT_EQ(Vol(7).back(), volumeTable[7]);
    }
}

TEST_F(PlayerTest, PeriodTableMatchesTheToolsCopy) {
    for (uint16_t field = 0; field < 1200; ++field) {
        ASSERT_EQ(PeriodOfNoteField(field), tools::PeriodOfNoteField(field)) << field;
    }
    EXPECT_EQ(PeriodOfNoteField(NoteField(8, 10)), 504);
    EXPECT_EQ(PeriodOfNoteField(NoteField(13, 17)), 338);
}

}  // namespace
