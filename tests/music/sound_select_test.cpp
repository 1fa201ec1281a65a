// The sound start-up: the command line and "ULTRASND" choose, one line says which, and on the
// GUS path the module from the program file plays from the timer interrupt until the shutdown.
#include "music/sound_select.h"

#include <gtest/gtest.h>

#include "base/dos.h"
#include "base/globals.h"
#include "base/tick_clock.h"
#include "music/gus.h"
#include "music/module_loader.h"
#include "music/player_timer.h"
#include "platform/pc.h"
#include "show/reset.h"
#include "tests/support/show_run.h"

namespace {

TEST(HexWordTest, FourUpperCaseDigitsAndH) {
    EXPECT_EQ(HexWord(0), "0000h");
    EXPECT_EQ(HexWord(0xFFFF), "FFFFh");
    // Three digits are padded to four; the port lines expected further down, such as "Port:0240h",
    // depend on this.
    EXPECT_EQ(HexWord(0x240), "0240h");
    EXPECT_EQ(HexWord(0xA0B1), "A0B1h");
}

// One start-up and its expected outcome. A null argument or ultrasnd leaves the configuration
// untouched, whereas an empty ultrasnd still sets the variable, to an empty string.
struct Choice {
    const char* name;
    const char* argument;  // nullptr: none
    const char* ultrasnd;  // nullptr: not set
    const char* line;
    uint8_t soundMode;
    // Compared only when soundMode is 1; the 0 in the silent rows is a filler.
    uint16_t port;
};

class SoundSelectTest : public ::testing::TestWithParam<Choice> {};

// SelectSound on a machine started in the build directory, with the buffer the module is
// unpacked into; the player is stopped again afterwards.
TEST_P(SoundSelectTest, ChoosesAndSaysWhich) {
    const Choice& c = GetParam();
    pc::MachineConfig config = test::ShowConfig();
    if (c.argument) config.arguments = {c.argument};
    if (c.ultrasnd) config.environment["ULTRASND"] = c.ultrasnd;
    // Preset to values no row expects, so a body that ends before SelectSound cannot pass for a
    // silent choice.
    uint8_t mode = 0xEE;
    uint16_t port = 0xEEEE;
    pc::FarPtr vector8During{};
    const pc::RunResult run = test::RunBare(config, [&] {
        ResetShowState();
        // A failed ASSERT leaves only this lambda, so the checks after the run still execute.
        ASSERT_TRUE(DosAlloc(bufSeg[0], kBufParagraphs));
        const pc::FarPtr vector8 = pc::GetIntVec(0x08);
        SelectSound();
        mode = soundMode;
        port = gusPort;
        vector8During = pc::GetIntVec(0x08);
        if (soundMode == 1) {
            EXPECT_NE(vector8During, vector8) << "the player's interrupt is installed";
            // Puts vector 8 back and frees the pattern block, which the checks after the run rely
            // on.
            StopPlayer();
        } else {
            EXPECT_EQ(vector8During, vector8);
        }
        // Without this the buffer itself would show up in dosBlocks below.
        DosFree(bufSeg[0]);
    });
    ASSERT_TRUE(run.report.fault.empty()) << run.report.fault;
    ASSERT_GE(run.report.consoleRows.size(), 1u);
    EXPECT_EQ(run.report.consoleRows[0].substr(0, std::string(c.line).size()), c.line);
    // The line above compares only the beginning of the row; this one rules out text after it.
    // "GUS found: Port:0240h" has 21 characters, so its last non-blank must be at index 20.
    EXPECT_EQ(run.report.consoleRows[0].find_last_not_of(' ') + 1, std::string(c.line).size());
    EXPECT_EQ(mode, c.soundMode);
    if (c.soundMode == 1) {
        EXPECT_EQ(port, c.port);
    }
    EXPECT_TRUE(run.report.dosBlocks.empty()) << "the pattern block is released";
    EXPECT_EQ(run.report.vectorsAtEnd[0], run.report.vectorsAtStart[0]);
}

constexpr const char* kNoVariable = "GUS and BLASTER variables not found. Running with no sound.";

// Either case of /n silences the card, but only the lower-case /g does; /G falls through to the
// variable. In the port rows "220" gives 0x220, while "2" and "2A0" both give 0x200: a second
// character that is missing or a letter counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Paths, SoundSelectTest,
    ::testing::Values(
        Choice{"NoArgumentNoVariable", nullptr, nullptr, kNoVariable, 0, 0},
        Choice{"LowerN", "/n", "240,3,3,5,5", "Running with no sound.", 0, 0},
        Choice{"UpperN", "/N", "240,3,3,5,5", "Running with no sound.", 0, 0},
        Choice{"GKeepsAConfiguredGusSilent", "/g", "240,3,3,5,5", kNoVariable, 0, 0},
        Choice{"GWithoutTheVariable", "/g", nullptr, kNoVariable, 0, 0},
        Choice{"EmptyVariable", nullptr, "", kNoVariable, 0, 0},
        Choice{"CapitalGIsNotRecognised", "/G", "240,3,3,5,5", "GUS found: Port:0240h", 1, 0x240},
        Choice{"Port220", nullptr, "220,7,1,5,5", "GUS found: Port:0220h", 1, 0x220},
        Choice{"OneCharacter", nullptr, "2", "GUS found: Port:0200h", 1, 0x200},
        Choice{"LetterAsSecondCharacter", nullptr, "2A0", "GUS found: Port:0200h", 1, 0x200}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(SoundSelectShowTest, WithAGusThePlayerIsTheClockAndEverythingIsGivenBack) {
    pc::MachineConfig config = test::ShowConfig();
    config.environment["ULTRASND"] = "240,3,3,5,5";
    config.gusPresent = true;
    // Stays -1 if the body never runs, which the check for 100 then catches.
    int32_t ticksAfter = -1;
    const pc::RunResult run = test::RunWithStartUp(config, [&] {
        EXPECT_EQ(soundMode, 1);
        ResetTicks();
        // Ends only if the tick count advances by itself while the loop spins. It leaves at the
        // first value not below 100, so reading exactly 100 afterwards also shows that no tick was
        // skipped.
        while (GetTicks() < 100) {
        }
        ticksAfter = GetTicks();
    });
    ASSERT_TRUE(run.report.fault.empty()) << run.report.fault;
    EXPECT_EQ(run.report.exitCode, 0);
    EXPECT_EQ(ticksAfter, 100);
    // GetTicks reached 100 while this counter stayed at 0, so the ticks came from the player's
    // interrupt.
    EXPECT_EQ(timerTicks.load(), 0) << "the silent clock was never installed";
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(run.report.vectorsAtEnd[v], run.report.vectorsAtStart[v]) << v;
    }
    // The reload value StopPlayer leaves behind; a timer that was never reprogrammed reads 65536
    // instead.
    EXPECT_EQ(run.report.timerDivisor, 0xFFFFu);
    EXPECT_TRUE(run.report.dosBlocks.empty());
}

}  // namespace
