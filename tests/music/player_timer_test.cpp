// The player's timer: vector 8 and timer channel 0 from StartPlayer to StopPlayer, in machine
// time.
#include "music/player_timer.h"

#include "base/tick_clock.h"
#include "tests/music/music_fixture.h"

namespace {

using tools::NoteField;

class PlayerTimerTest : public test::MusicTest {
  protected:
    PlayerTimerTest() {
        m.patterns.assign(1, tools::EmptyPattern(4));
        m.Sample(1).data.assign(500, 9);
        tools::LayOutSamples(m);
    }
    // Lets machine time pass as the show's main flow would, interrupts enabled.
    void Wait(double periods, uint32_t divisor) {
        machine().Spend(pc::Time(periods * divisor) * pc::kPitCycle);
    }
    int VoiceStarts(uint8_t voice) {
        int starts = 0;
        for (uint16_t v : gus().Values(voice, 0x00)) starts += (v & 3) == 0;
        return starts;
    }
    tools::Module m;
};

TEST_F(PlayerTimerTest, TheFirstRowPlaysOnTheSixthInterrupt) {
    m.Cell(0, 0, 0) = {1, NoteField(0, 12), 0, 0};
    m.Cell(0, 1, 0) = {1, NoteField(0, 12), 0xF, 150};  // tempo 150: 60 ticks a second
    Load(m);
    const pc::FarPtr vector8 = pc::GetIntVec(0x08);
    StartPlayer();
    EXPECT_NE(pc::GetIntVec(0x08), vector8);
    EXPECT_EQ(machine().PitDevice().Divisor(), 23863u) << "tempo 125: 50 Hz";
    EXPECT_EQ(machine().PitDevice().Mode(), 3);
    Wait(5.5, 23863);
    EXPECT_EQ(playerTicks.load(), 5);
    EXPECT_EQ(VoiceStarts(0), 0);
    Wait(1, 23863);
    EXPECT_EQ(playerTicks.load(), 6);
    EXPECT_EQ(VoiceStarts(0), 1);
    // Row 1 sets tempo 150 on the twelfth interrupt; from then on they come at 60 Hz.
    Wait(6, 23863);
    EXPECT_EQ(playerTicks.load(), 12);
    EXPECT_EQ(machine().PitDevice().ReloadValue(), 1193180u / 60);
    Wait(60, 1193180 / 60);
    EXPECT_EQ(playerTicks.load(), 72);
}

TEST_F(PlayerTimerTest, StopPlayerGivesEverythingBack) {
    Load(m);
    const size_t blocksBefore = machine().DosMem().HeldBlocks().size();
    const pc::FarPtr vector8 = pc::GetIntVec(0x08);
    StartPlayer();
    Wait(20, 23863);
    gus().Clear();
    StopPlayer();
    EXPECT_EQ(pc::GetIntVec(0x08), vector8);
    EXPECT_EQ(machine().PitDevice().ReloadValue(), 0xFFFFu);
    EXPECT_EQ(machine().PitDevice().Mode(), 3);
    EXPECT_EQ(machine().DosMem().HeldBlocks().size(), blocksBefore - 1) << "the pattern block";
    // The played voices 0..3 are stopped; nothing else is written to the card.
    for (uint8_t v = 0; v < 14; ++v) {
        EXPECT_EQ(gus().Values(v, 0x00).size(), v < 4 ? 2u : 0u) << int(v);
    }
    EXPECT_EQ(gus().log.size(), 8u);
    const int32_t ticks = playerTicks.load();
    Wait(100, 23863);
    EXPECT_EQ(playerTicks.load(), ticks) << "the interrupt no longer runs";
}

TEST_F(PlayerTimerTest, StopWithoutStartTouchesNothing) {
    const pc::FarPtr vector8 = pc::GetIntVec(0x08);
    StopPlayer();
    EXPECT_EQ(pc::GetIntVec(0x08), vector8);
    EXPECT_EQ(machine().PitDevice().ReloadValue(), 65536u);
    EXPECT_TRUE(gus().log.empty());
}

}  // namespace
