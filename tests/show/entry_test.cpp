// The program entry as a whole: start-up checks, the memory it takes and gives back, the
// hooks, Esc, the shortage paths and the run-time error report.
#include "show/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "base/globals.h"
#include "platform/pc.h"
#include "resources/loader.h"
#include "tests/support/show_run.h"
#include "xms/xms.h"

namespace {

using test::RunShow;
using test::ShowConfig;

// The text screen as the program left it before the show switched to mode 13h, or at the end
// when it never did.
std::vector<std::string> TextScreen(const pc::RunResult& r) {
    const auto& before = r.report.consoleBeforeModeChanges;
    return before.empty() ? r.report.consoleRows : before.front();
}

bool HasRow(const std::vector<std::string>& rows, const std::string& text) {
    return std::find(rows.begin(), rows.end(), text) != rows.end();
}

pc::Time ModeSwitchTo13h(const pc::RunResult& r) {
    for (const auto& [t, mode] : r.report.videoModeChanges) {
        if (mode == 0x13) return t;
    }
    return -1;
}

// A run that only needs the start-up and the shutdown: Esc a second into the show.
pc::MachineConfig ShortRun() {
    pc::MachineConfig config = ShowConfig();
    config.keys = {{pc::FromSeconds(1.0), 0x01}};
    return config;
}

// The state every path the program controls must leave behind; the player leaves the timer at
// divisor 65,535 where the silent clock leaves it at the BIOS rate.
void ExpectCleanEnd(const pc::RunResult& r, uint32_t timerDivisor = 65536) {
    EXPECT_EQ(r.report.exitCode, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.report.vectorsAtEnd[i], r.report.vectorsAtStart[i]) << "vector " << i;
    }
    EXPECT_EQ(r.report.timerDivisor, timerDivisor);
    EXPECT_EQ(r.report.videoMode, 0x03);
    EXPECT_TRUE(r.report.dosBlocks.empty());
    EXPECT_TRUE(r.report.xmsBlocks.empty());
    EXPECT_TRUE(r.report.fault.empty()) << r.report.fault;
}

TEST(EntryTest, BaseMemoryCheckPassesAt16384Paragraphs) {
    // 16,384 passes the check (the XMS report follows; the buffers, 21,600 paragraphs, do
    // not fit, which is the shortage path's business); 16,383 ends at once.
    pc::MachineConfig config = ShortRun();
    config.freeParagraphs = 16384;
    const pc::RunResult passes = RunShow(config);
    EXPECT_EQ(passes.report.exitCode, 0);
    EXPECT_EQ(TextScreen(passes)[0], "XMS version 3.0 found.");

    config.freeParagraphs = 16383;
    const pc::RunResult fails = RunShow(config);
    EXPECT_EQ(fails.report.exitCode, 0);
    EXPECT_EQ(TextScreen(fails)[0], "Not enough base memory.");
    EXPECT_EQ(TextScreen(fails)[1], "");
    EXPECT_TRUE(fails.frees.empty()) << "nothing was taken";
    EXPECT_TRUE(fails.report.xmsBlocks.empty());
    EXPECT_TRUE(fails.report.videoModeChanges.empty());
}

TEST(EntryTest, NoXmsDriverEndsTheProgram) {
    pc::MachineConfig config = ShowConfig();
    config.xms.present = false;
    const pc::RunResult r = RunShow(config);
    EXPECT_EQ(r.report.exitCode, 0);
    EXPECT_EQ(TextScreen(r)[0], "No XMS found!");
    EXPECT_TRUE(r.frees.empty());
    EXPECT_TRUE(r.report.dosBlocks.empty());
}

TEST(EntryTest, XmsReportShowsVersionAndTotalFreeMemory) {
    struct Case {
        uint16_t version;
        uint32_t kb, residentKb;
        const char* versionLine;
        const char* freeLine;
    } cases[] = {
        {0x0300, 16384, 0, "XMS version 3.0 found.", "Free memory: 16384k"},
        {0x0395, 16384, 0, "XMS version 3.149 found.", "Free memory: 16384k"},
        // Another program holds 1 MB in the middle: the largest block is 7,680 KB, the total
        // free 15,360 KB, and the report gives the total.
        {0x0300, 16384, 1024, "XMS version 3.0 found.", "Free memory: 15360k"},
    };
    for (const Case& c : cases) {
        pc::MachineConfig config = ShortRun();
        config.xms.version = c.version;
        config.xms.totalKb = c.kb;
        config.xms.residentKb = c.residentKb;
        const pc::RunResult r = RunShow(config);
        EXPECT_EQ(TextScreen(r)[0], c.versionLine);
        EXPECT_EQ(TextScreen(r)[1], c.freeLine);
        ExpectCleanEnd(r);
    }
}

TEST(EntryTest, ShutdownRestoresEverythingAndFreesInOrder) {
    const pc::RunResult r = RunShow(ShowConfig());
    ExpectCleanEnd(r);
    // The shutdown's frees come last (the 3D parts free their own arrays earlier): six
    // conventional blocks, then five XMS blocks, each group in index order.
    ASSERT_GE(r.frees.size(), 11u);
    const std::vector<pc::FreeEvent> last(r.frees.end() - 11, r.frees.end());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(last[size_t(i)].kind, pc::FreeEvent::Kind::kDos);
    for (int i = 0; i < 5; ++i) {
        EXPECT_LT(last[size_t(i)].id, last[size_t(i + 1)].id) << "bufSeg[0..4], auxSeg";
    }
    for (int i = 6; i < 11; ++i) EXPECT_EQ(last[size_t(i)].kind, pc::FreeEvent::Kind::kXms);
    for (int i = 6; i < 10; ++i) EXPECT_LT(last[size_t(i)].id, last[size_t(i + 1)].id);
    EXPECT_EQ(r.report.videoModeChanges.size(), 2u);
    EXPECT_EQ(r.report.videoModeChanges.back().second, 0x03);
    EXPECT_EQ(test::Timeline(r).size(), 9u) << "the nine runs of the show";
}

TEST(EntryTest, RefusedMemoryIsNeverUsedAndWhatIsHeldIsGivenBack) {
    struct Case {
        const char* name;
        uint32_t xmsKb;
        uint16_t freeParagraphs;
        const char* line;
        size_t dosFreed, xmsFreed;
    } cases[] = {
        // 500 KB of XMS: the third block (256 KB) is refused.
        {"xms", 500, 0, "Not enough XMS memory.", 0, 2},
        // 20,000 paragraphs pass the check; the fifth 64 KB buffer is refused.
        {"dos", 16384, 20000, "Not enough base memory.", 4, 5},
        // 21,000 paragraphs: all five buffers fit, the small one does not.
        {"aux", 16384, 21000, "Not enough base memory.", 5, 5},
    };
    for (const Case& c : cases) {
        pc::MachineConfig config = ShowConfig();
        config.xms.totalKb = c.xmsKb;
        if (c.freeParagraphs) config.freeParagraphs = c.freeParagraphs;
        const pc::RunResult r = RunShow(config);
        EXPECT_EQ(r.report.exitCode, 0) << c.name;
        EXPECT_EQ(TextScreen(r)[2], c.line) << c.name;
        EXPECT_TRUE(r.report.dosBlocks.empty()) << c.name;
        EXPECT_TRUE(r.report.xmsBlocks.empty()) << c.name;
        EXPECT_TRUE(r.report.videoModeChanges.empty()) << c.name << ": the show never started";
        size_t dos = 0, xms = 0;
        for (const pc::FreeEvent& f : r.frees) (f.kind == pc::FreeEvent::Kind::kDos ? dos : xms)++;
        EXPECT_EQ(dos, c.dosFreed) << c.name;
        EXPECT_EQ(xms, c.xmsFreed) << c.name;
    }
}

TEST(EntryTest, FileErrorEndsWithTheRunTimeErrorAndGivesBackEverything) {
    // After the start-up (hooks in, mode 13h, clock running), a failed open of a file.
    const pc::RunResult r =
        test::RunWithStartUp(ShowConfig(), [] { FileSizeOf("nosuchfile.dat"); });
    EXPECT_EQ(r.report.exitCode, 2) << "the DOS error number";
    EXPECT_TRUE(HasRow(r.report.consoleRows, "Runtime error 2: file not found."))
        << r.report.consoleRows[0];
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.report.vectorsAtEnd[i], r.report.vectorsAtStart[i]);
    EXPECT_EQ(r.report.timerDivisor, 65536u);
    EXPECT_EQ(r.report.videoMode, 0x03);
    EXPECT_TRUE(r.report.dosBlocks.empty());
    EXPECT_TRUE(r.report.xmsBlocks.empty());
}

TEST(EntryTest, EscBeforeTheHookIsNotSeen) {
    const pc::RunResult plain = RunShow(ShowConfig());
    const pc::Time modeSwitch = ModeSwitchTo13h(plain);
    ASSERT_GT(modeSwitch, 0);
    // Esc while the text screen shows (the XMS report, the loading screen).
    pc::MachineConfig config = ShowConfig();
    config.keys = {{modeSwitch / 2, 0x01}};
    const pc::RunResult r = RunShow(config);
    ExpectCleanEnd(r);
    for (const test::PartRun& run : test::Timeline(r)) {
        EXPECT_NE(run.reason, "entry-esc") << run.part << " saw an Esc pressed before the hook";
        EXPECT_NE(run.reason, "esc") << run.part;
    }
    EXPECT_EQ(test::Timeline(r).size(), test::Timeline(plain).size());
    EXPECT_EQ(r.report.endTime, plain.report.endTime) << "the show ran as without the key";
}

TEST(EntryTest, EscBeforeTheFirstPartSkipsEveryPart) {
    const pc::Time modeSwitch = ModeSwitchTo13h(RunShow(ShowConfig()));
    pc::MachineConfig config = ShowConfig();
    config.keys = {{modeSwitch, 0x01}};  // during the sound start-up
    const pc::RunResult r = RunShow(config);
    ExpectCleanEnd(r);
    const auto runs = test::Timeline(r);
    ASSERT_EQ(runs.size(), 9u);
    for (const test::PartRun& run : runs) EXPECT_EQ(run.reason, "entry-esc") << run.part;
}

// With the card the sound start-up (the module unpacked, the card reset, the samples loaded,
// the player started) runs from the switch to mode 13h to the first part: Esc at any moment
// of it skips every part and ends as cleanly, the player's timer hook removed.
TEST(EntryTest, EscDuringTheCardsStartUpSkipsEveryPartAndEndsClean) {
    pc::MachineConfig config = ShowConfig();
    config.gusPresent = true;
    config.environment["ULTRASND"] = "240,3,3,5,5";
    const pc::RunResult plain = RunShow(config);
    const pc::Time modeSwitch = ModeSwitchTo13h(plain);
    const pc::Time firstPart = test::Timeline(plain).at(0).start;
    ASSERT_GT(firstPart, modeSwitch);
    for (int eighth = 0; eighth < 8; ++eighth) {
        const pc::Time at = modeSwitch + (firstPart - modeSwitch) * eighth / 8;
        SCOPED_TRACE(pc::ToSeconds(at));
        config.keys = {{at, 0x01}};
        const pc::RunResult r = RunShow(config);
        ExpectCleanEnd(r, 0xFFFF);
        bool found = false;  // the start-up with the card ran: its line is in mode 13h's cells
        for (const auto& rows : r.report.consoleBeforeModeChanges) {
            found |= HasRow(rows, "GUS found: Port:0240h");
        }
        EXPECT_TRUE(found);
        const auto runs = test::Timeline(r);
        ASSERT_EQ(runs.size(), 9u);
        for (const test::PartRun& run : runs) EXPECT_EQ(run.reason, "entry-esc") << run.part;
    }
}

TEST(EntryTest, OtherKeysAndTheReleaseOfEscChangeNothing) {
    test::FrameHashRecorder plainFrames, keyedFrames;
    pc::RunHooks plainHooks, keyedHooks;
    plainHooks.frames = {&plainFrames};
    keyedHooks.frames = {&keyedFrames};
    const pc::RunResult plain = RunShow(ShowConfig(), plainHooks);
    const pc::Time modeSwitch = ModeSwitchTo13h(plain);
    pc::MachineConfig config = ShowConfig();
    // From a second into the show, between two ticks of its clock: a handler costs a few
    // microseconds, and a key that came just before the clock was started, or just before a
    // tick, would move the clock's phase or a frame's tick, as on the real machine.
    for (int i = 0; i < 40; ++i) {
        const pc::Time t = modeSwitch + pc::FromSeconds(1.007 + 0.25 * i);
        config.keys.push_back({t, uint8_t(i % 2 ? 0x81 : 0x1C)});  // Esc released, Enter
        config.keys.push_back({t + pc::kMillisecond, 0x39});       // space
    }
    const pc::RunResult keyed = RunShow(config, keyedHooks);
    ExpectCleanEnd(keyed);
    const auto a = test::Timeline(plain), b = test::Timeline(keyed);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].reason, b[i].reason) << a[i].part;
        EXPECT_EQ(a[i].ticks, b[i].ticks) << a[i].part;
    }
    EXPECT_EQ(plainFrames.hashes, keyedFrames.hashes) << "every frame the same";
}

TEST(EntryTest, VirtualTimeIsDeterministic) {
    auto run = [] {
        test::FrameHashRecorder frames;
        pc::RunHooks hooks;
        hooks.frames = {&frames};
        const pc::RunResult r = RunShow(ShowConfig(), hooks);
        return std::make_pair(frames.hashes, r.report.consoleBeforeModeChanges);
    };
    const auto first = run(), second = run();
    EXPECT_EQ(first.first, second.first) << "frames";
    EXPECT_EQ(first.second, second.second) << "console cells";
}

// Fresh DOS and XMS blocks hold a pattern, not zeros; the show relies on none of their bytes:
// with the card, its frames, its sound and its console are those of a run with zeroed blocks.
TEST(EntryTest, FreshBlocksHoldAPatternThatTheShowNeverSees) {
    test::RunFromLoad([] {
        const uint16_t seg = pc::DosAllocate(4).segment;
        ASSERT_NE(seg, 0);
        XmsDetect();
        uint16_t handle = 0;
        ASSERT_TRUE(XmsAlloc(handle, 1));
        const uint8_t* xms = pc::CurrentMachine().Xms().BlockData(handle);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(pc::Seg(seg)[i], pc::kFreshBlockFill) << i;
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(xms[i], pc::kFreshBlockFill) << i;
    });
    static_assert(pc::kFreshBlockFill != 0);

    class SoundHash : public pc::AudioSink {
      public:
        void Samples(int64_t, const int16_t* stereo, size_t frames) override {
            for (size_t i = 0; i < 2 * frames; ++i)
                hash = (hash ^ uint16_t(stereo[i])) * 1099511628211u;
            count += frames;
        }
        uint64_t hash = 14695981039346656037u;
        size_t count = 0;
    };
    auto run = [](uint8_t fill) {
        pc::MachineConfig config = ShowConfig();
        config.gusPresent = true;
        config.environment["ULTRASND"] = "240,3,3,5,5";
        config.blockFill = fill;
        config.xms.blockFill = fill;
        test::FrameHashRecorder frames;
        SoundHash sound;
        pc::RunHooks hooks;
        hooks.frames = {&frames};
        hooks.audio = {&sound};
        const pc::RunResult r = RunShow(config, hooks);
        EXPECT_EQ(r.report.exitCode, 0) << r.report.fault;
        return std::make_tuple(frames.hashes, sound.hash, sound.count, r.report.consoleRows);
    };
    const auto zeros = run(0), pattern = run(pc::kFreshBlockFill);
    EXPECT_EQ(std::get<0>(zeros), std::get<0>(pattern)) << "frames";
    EXPECT_GT(std::get<2>(zeros), 44100u * 60) << "the sound of the whole show";
    EXPECT_EQ(std::get<2>(zeros), std::get<2>(pattern)) << "sound frames";
    EXPECT_EQ(std::get<1>(zeros), std::get<1>(pattern)) << "sound samples";
    EXPECT_EQ(std::get<3>(zeros), std::get<3>(pattern)) << "console";
}

}  // namespace
