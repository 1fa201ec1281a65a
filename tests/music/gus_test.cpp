// The GUS register layer, seen from the card's side: the register writes each routine makes.
#include "music/gus.h"

#include <algorithm>
#include <vector>

#include "tests/music/music_fixture.h"

namespace {

using test::CardAddress;
using test::GusWrite;

class GusTest : public test::MusicTest {};

TEST_F(GusTest, PeriodsBecomeFrequencyControlValues) {
    struct Case {
        uint16_t period;
        uint16_t written;
    };
    // rate = 7,159,090 div 2p; fc = (rate x 512 + 22,050) div 44,100; 2 fc is written.
    const Case cases[] = {
        {428, 194}, {0, 1484}, {1, 1484},  {56, 1484}, {57, 1458},
        {113, 736}, {856, 98}, {32767, 2}, {32768, 2}, {65535, 2},
    };
    for (const Case& c : cases) {
        gus().Clear();
        GusSetPeriod(3, c.period);
        EXPECT_EQ(gus().log, (std::vector<GusWrite>{{3, 0x01, c.written}})) << c.period;
        EXPECT_EQ(GusFrequencyControl(c.period), c.written);
    }
    // Every period from 56 to 65,535 against the formula in 64 bits.
    for (uint32_t p = 0; p <= 0xFFFF; ++p) {
        const uint64_t rate = 7159090 / (2 * std::max<uint64_t>(p, 56));
        ASSERT_EQ(GusFrequencyControl(uint16_t(p)), 2 * ((rate * 512 + 22050) / 44100)) << p;
    }
}

TEST_F(GusTest, VolumePanAndPokesWriteTheirRegisters) {
    GusSetVolume(1, 0);
    GusSetVolume(1, 64);
    GusSetVolume(1, 200);  // past the table: the loudest level
    GusSetPan(2, 15);
    EXPECT_EQ(gus().log,
              (std::vector<GusWrite>{
                  {1, 0x09, 0x1500}, {1, 0x09, 0xFA9E}, {1, 0x09, 0xFA9E}, {2, 0x0C, 15}}));
    GusPoke(0x012345, 0x5A);
    EXPECT_EQ(gus().memory[0x012345], 0x5A);
}

// A run of bytes lands on its addresses and nowhere else: within a 64 KB bank, across bank
// boundaries (where the high address byte changes) and up to the last byte of card memory.
TEST_F(GusTest, PokeBytesLandOnTheirAddresses) {
    struct Case {
        uint32_t address;
        uint32_t count;
    };
    const Case cases[] = {{100, 1}, {0xFFFE, 5}, {0x2FFFF, 0x10003}, {0xFFFFD, 3}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.count);
        for (uint32_t i = 0; i < c.count; ++i) bytes[i] = uint8_t(i % 255 + 1);  // never 0
        GusPokeBytes(c.address, bytes.data(), c.count);
        const std::vector<uint8_t>& memory = gus().memory;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), memory.begin() + c.address))
            << c.address;
        EXPECT_EQ(memory[c.address - 1], 0) << c.address;
        if (c.address + c.count < memory.size()) {
            EXPECT_EQ(memory[c.address + c.count], 0);
        }
    }
    EXPECT_EQ(size_t(std::count(gus().memory.begin(), gus().memory.end(), 0)),
              gus().memory.size() - (1 + 5 + 0x10003 + 3));
    EXPECT_EQ(gus().pokesOutside, 0u);
}

TEST_F(GusTest, StartVoiceProgramsLoopAndEndAddresses) {
    struct Case {
        SampleRecord record;
        uint8_t offset;
        uint32_t loopStart, position, end;
        uint8_t control;
    };
    const Case cases[] = {
        // Not looping: the voice runs 16 bytes past the last byte and stops.
        {{1000, 300, 1299, 64, 0, 0, 0}, 0, 1000, 1000, 1315, 0},
        {{1000, 300, 1299, 64, 0, 0, 0}, 1, 1000, 1256, 1315, 0},
        // Loop end 2 is no loop either.
        {{1000, 300, 1299, 64, 0, 0, 2}, 0, 1000, 1000, 1315, 0},
        // Looping: from start + loop start to the byte before start + loop end.
        {{0x54321, 4000, 0x54321 + 3999, 64, 0, 100, 4000},
         0,
         0x54321 + 100,
         0x54321,
         0x54321 + 3999,
         8},
    };
    for (const Case& c : cases) {
        sampleTable[5] = c.record;
        gus().Clear();
        GusStartVoice(4, 5, c.offset);
        const std::vector<GusWrite>& log = gus().log;
        ASSERT_EQ(log.size(), 12u);
        for (const GusWrite& w : log) EXPECT_EQ(w.voice, 4);
        EXPECT_EQ(CardAddress(log[0].value, log[1].value), c.loopStart);
        EXPECT_EQ(log[0].reg, 0x02);
        EXPECT_EQ(log[1].reg, 0x03);
        for (int i : {2, 4}) {
            EXPECT_EQ(log[size_t(i)].reg, 0x0A);
            EXPECT_EQ(CardAddress(log[size_t(i)].value, log[size_t(i) + 1].value), c.position);
        }
        for (int i : {6, 8}) {
            EXPECT_EQ(log[size_t(i)].reg, 0x04);
            EXPECT_EQ(CardAddress(log[size_t(i)].value, log[size_t(i) + 1].value), c.end);
        }
        // The control byte starts the voice; then run with the DAC on.
        EXPECT_EQ(log[10], (GusWrite{4, 0x00, c.control}));
        EXPECT_EQ(log[11], (GusWrite{4, 0x4C, 3}));
        EXPECT_EQ(gus().mixControl, (std::vector<uint8_t>{1}));
    }
}

TEST_F(GusTest, StopVoiceSetsTheStopBitsAndClearsTheVoiceIrq) {
    struct Case {
        uint8_t read, written;
    };
    for (const Case& c : {Case{0xFF, 0xDF}, Case{0x28, 0x0B}, Case{0x00, 0x03}}) {
        gus().voiceControlRead = c.read;
        gus().Clear();
        const uint32_t readsBefore = gus().reads;
        GusStopVoice(6);
        EXPECT_EQ(gus().log, (std::vector<GusWrite>{{6, 0x00, c.written}, {6, 0x00, c.written}}));
        EXPECT_EQ(gus().reads - readsBefore, 1u) << "one voice-control read";
    }
}

TEST_F(GusTest, ResetLeavesAllFourteenVoicesStoppedAtVolumeZero) {
    gus().memory[0] = gus().memory[1] = 0x77;
    GusReset();
    EXPECT_EQ(gus().memory[0], 0);
    EXPECT_EQ(gus().memory[1], 0);
    const std::vector<GusWrite>& log = gus().log;
    auto find = [&](uint8_t reg, uint16_t value) {
        return std::find(log.begin(), log.end(), GusWrite{0, reg, value}) - log.begin();
    };
    EXPECT_LT(find(0x4C, 0), find(0x4C, 1)) << "reset, then run";
    EXPECT_LT(find(0x4C, 1), find(0x0E, 0xCD)) << "14 active voices after the run";
    EXPECT_EQ(log.back(), (GusWrite{13, 0x4C, 7})) << "run, DAC and IRQ on at the end";
    for (uint8_t v = 0; v < 14; ++v) {
        EXPECT_EQ(gus().Values(v, 0x06), (std::vector<uint16_t>{0x1F})) << int(v);
        EXPECT_EQ(gus().Values(v, 0x01), (std::vector<uint16_t>{GusFrequencyControl(226)}));
        EXPECT_EQ(gus().Values(v, 0x09), (std::vector<uint16_t>{0x1500}));
        // Started on the two zero bytes at address 0 (end 1 + 16), then stopped again.
        const std::vector<uint16_t> end = gus().Values(v, 0x04), endLow = gus().Values(v, 0x05);
        ASSERT_EQ(end.size(), 2u);
        EXPECT_EQ(CardAddress(end[0], endLow[0]), 17u);
        const std::vector<uint16_t> control = gus().Values(v, 0x00);
        ASSERT_EQ(control.size(), 5u) << "stop (2 writes), start, stop (2 writes)";
        EXPECT_EQ(control[2], 0);
        EXPECT_EQ(control.back(), 0xDF);
    }
    EXPECT_EQ(sampleTable[1].start, 0u);
    EXPECT_EQ(sampleTable[1].last, 1u);
}

}  // namespace
