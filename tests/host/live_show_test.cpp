// The real-time loop with a window, on a display without a screen: when the window opens and
// closes, which snapshots it shows, and what the user's actions do to the machine.
#include "host/live_show.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "base/palette.h"
#include "formats/png.h"
#include "host/null_display.h"
#include "platform/pc.h"

namespace {

using Kind = host::DisplayEvent::Kind;

std::function<void()> program;
void Entry() {
    program();
}

std::mutex keysMutex;
std::vector<uint8_t> keysSeen;
std::atomic<bool> escSeen{false};
std::atomic<int> framesDrawn{0};

void KeyHandler() {
    const uint8_t code = pc::In8(0x60);
    const uint8_t b = pc::In8(0x61);
    pc::Out8(0x61, b | 0x80);
    pc::Out8(0x61, b);
    {
        std::lock_guard lock(keysMutex);
        keysSeen.push_back(code);
    }
    if (code == 0x01) escSeen = true;
    pc::Out8(0x20, 0x20);
}

// Mode 13h with the frame count drawn over the whole screen after each retrace, until Esc or
// maxFrames; the keyboard hook goes in after hookAfter frames.
void Animation(int maxFrames, int hookAfter = 0) {
    const pc::FarPtr saved = pc::GetIntVec(0x09);
    const pc::FarPtr handler = pc::HandlerAddress(&KeyHandler);
    bool hooked = false;
    pc::SetVideoMode(0x13);
    for (framesDrawn = 0; framesDrawn < maxFrames && !escSeen; ++framesDrawn) {
        if (!hooked && framesDrawn >= hookAfter) {
            pc::SetIntVec(0x09, handler);
            hooked = true;
        }
        WaitRetrace();
        const uint32_t v = uint32_t(framesDrawn.load());
        uint8_t* screen = pc::Seg(pc::kVgaSegment);
        for (int i = 0; i < pc::kScreenBytes; i += 4) std::memcpy(screen + i, &v, 4);
    }
    pc::SetVideoMode(0x03);
    if (hooked) pc::SetIntVec(0x09, saved);
    pc::Halt(0);
}

class LiveShowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        keysSeen.clear();
        escSeen = false;
        config.realTime = true;
    }
    pc::RunResult Run(host::LiveAudio* audio = nullptr) {
        const host::LiveHost lh{
            display, audio, [this](const std::string& s) { notes.push_back(s); }, guide, {}};
        pc::RunHooks hooks;
        if (audio) hooks.audio.push_back(audio);
        return host::RunLive(config, &Entry, hooks, lh, options);
    }
    // Shown frames carry the program's frame count: retraces and counts go up together, the
    // count never faster (a snapshot ahead of its retrace) and never back.
    void ExpectRealSnapshotsInOrder() {
        ASSERT_FALSE(display.shown.empty());
        for (size_t i = 1; i < display.shown.size(); ++i) {
            const auto& a = display.shown[i - 1];
            const auto& b = display.shown[i];
            ASSERT_GT(b.retrace, a.retrace);
            if (a.firstPixels > 0) {
                EXPECT_GE(b.firstPixels, a.firstPixels);
                EXPECT_LE(int64_t(b.firstPixels - a.firstPixels), b.retrace - a.retrace);
            }
        }
    }

    pc::MachineConfig config;
    host::NullDisplay display;
    host::LiveOptions options;
    host::ShowGuide guide;
    std::vector<std::string> notes;
};

TEST_F(LiveShowTest, TheWindowFollowsTheVideoModeAndShowsTheRetracesInOrder) {
    program = [] { Animation(70); };
    const pc::RunResult r = Run();
    EXPECT_EQ(r.report.exitCode, 0);
    EXPECT_EQ(display.opened, 1);
    EXPECT_EQ(display.closed, 1);
    EXPECT_FALSE(display.IsOpen());
    ExpectRealSnapshotsInOrder();
    EXPECT_GT(display.shown.size(), 35u) << "most of a second's 70 retraces";
}

TEST_F(LiveShowTest, ClosingTheWindowPressesEscUntilTheShowSeesIt) {
    // The hook goes in a third of a second after the window opens, as the show's goes in
    // before the sound starts.
    program = [] { Animation(700, 20); };
    display.onShow = [this](const pc::FrameSnapshot&) {
        if (display.shown.size() == 1) display.Queue({Kind::kClose});
    };
    const pc::RunResult r = Run();
    EXPECT_EQ(r.report.exitCode, 0);
    EXPECT_TRUE(escSeen);
    EXPECT_LT(framesDrawn, 200) << "ended by Esc, not by running out";
    std::lock_guard lock(keysMutex);
    ASSERT_FALSE(keysSeen.empty());
    EXPECT_EQ(keysSeen.front(), 0x01);
    EXPECT_FALSE(display.IsOpen());
}

TEST_F(LiveShowTest, KeysGoToTheMachineInOrder) {
    program = [] { Animation(700); };
    display.onShow = [this](const pc::FrameSnapshot&) {
        if (display.shown.size() == 3) {
            host::DisplayEvent a{Kind::kKeys, {0x1E}, 1}, b{Kind::kKeys, {0x9E}, 1},
                up{Kind::kKeys, {0xE0, 0x48}, 2}, esc{Kind::kKeys, {0x01}, 1};
            for (const auto& e : {a, b, up, esc}) display.Queue(e);
        }
    };
    Run();
    std::lock_guard lock(keysMutex);
    EXPECT_EQ(keysSeen, (std::vector<uint8_t>{0x1E, 0x9E, 0xE0, 0x48, 0x01}));
}

TEST_F(LiveShowTest, PauseFreezesThePictureAndTheClock) {
    program = [] { Animation(140); };
    std::thread resume;
    display.onShow = [&](const pc::FrameSnapshot&) {
        if (display.shown.size() == 10) {
            display.Queue({Kind::kPause});
            resume = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                display.Queue({Kind::kPause});
            });
        }
    };
    Run();
    resume.join();
    ExpectRealSnapshotsInOrder();
    // The longest stretch without a new picture is the pause; the machine's retraces go on
    // from where they stood (400 ms would be 28 of them).
    size_t at = 1;
    for (size_t i = 1; i < display.shown.size(); ++i) {
        if (display.shown[i].at - display.shown[i - 1].at >
            display.shown[at].at - display.shown[at - 1].at) {
            at = i;
        }
    }
    EXPECT_GE(display.shown[at].at - display.shown[at - 1].at, std::chrono::milliseconds(300));
    EXPECT_LE(display.shown[at].retrace - display.shown[at - 1].retrace, 3);
}

TEST_F(LiveShowTest, ScreenshotWritesThePictureShownInBothForms) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("quenmar_shot_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    options.screenshotDir = dir.string();
    program = [] { Animation(30); };
    display.onShow = [this](const pc::FrameSnapshot&) {
        if (display.shown.size() == 5) display.Queue({Kind::kScreenshot});
    };
    Run();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].rfind("Screenshot: ", 0), 0u) << notes[0];
    std::string small, big;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().string();
        (name.find("_1600x1200.png") != std::string::npos ? big : small) = name;
    }
    int w = 0, h = 0, bw = 0, bh = 0;
    std::vector<uint8_t> pixels, bigPixels;
    std::array<uint8_t, 768> palette{}, bigPalette{};
    ASSERT_TRUE(formats::ReadPng(small, w, h, pixels, palette));
    ASSERT_TRUE(formats::ReadPng(big, bw, bh, bigPixels, bigPalette));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(bw, 1600);
    EXPECT_EQ(bh, 1200);
    EXPECT_EQ(palette, bigPalette);
    for (int y = 0; y < 1200; y += 5) {
        for (int x = 0; x < 1600; x += 3) {
            ASSERT_EQ(bigPixels[size_t(y * 1600 + x)], pixels[size_t((y / 6) * 320 + x / 5)]);
        }
    }
    uint32_t first;
    std::memcpy(&first, pixels.data(), 4);
    EXPECT_TRUE(std::any_of(display.shown.begin(), display.shown.end(),
                            [&](const auto& s) { return s.firstPixels == first; }));
    std::filesystem::remove_all(dir);
}

TEST_F(LiveShowTest, AStartTimeRunsAheadUnseenThenShowsFromThere) {
    config.realTime = false;
    config.switchToRealTimeAt = pc::FromSeconds(1.0);
    program = [] { Animation(100); };
    const pc::RunResult r = Run();
    EXPECT_EQ(r.report.exitCode, 0);
    EXPECT_EQ(display.opened, 1);
    ASSERT_FALSE(display.shown.empty());
    EXPECT_GE(display.shown.front().time, pc::FromSeconds(1.0));
    ExpectRealSnapshotsInOrder();
}

int64_t HostNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST_F(LiveShowTest, WithSoundThePictureShowsWhatIsBeingHeard) {
    host::LiveAudio audio(512);
    std::atomic<bool> stop{false};
    std::thread device([&] {
        std::vector<int16_t> buffer(1024);
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            audio.Fill(buffer.data(), 512, HostNanoseconds());
            next += std::chrono::microseconds(11610);
            std::this_thread::sleep_until(next);
        }
    });
    std::vector<pc::Time> lags;
    display.onShow = [&](const pc::FrameSnapshot& frame) {
        if (auto heard = audio.HeardTime(HostNanoseconds())) {
            EXPECT_LE(frame.time, *heard + pc::kMillisecond) << "never ahead of the sound";
            lags.push_back(*heard - frame.time);
        }
    };
    program = [] { Animation(140); };
    Run(&audio);
    stop = true;
    device.join();
    ASSERT_GT(lags.size(), 20u);
    std::sort(lags.begin(), lags.end());
    EXPECT_LT(lags[lags.size() / 2], pc::kVgaFrame) << "within a frame of the sound";
}

TEST(SeekTargetTest, EachKeyFromTheMomentWatched) {
    const auto s = [](double seconds) { return pc::FromSeconds(seconds); };
    host::ShowCourse known{{s(0.5), s(20), s(40)}, s(60), true};
    host::ShowCourse partly{{s(0.5), s(20)}, -1, false};
    struct Case {
        host::SeekKey key;
        double watched;
        const host::ShowCourse& course;
        std::optional<double> target;
    } cases[] = {
        {host::SeekKey::kBack, 25, known, 15},
        {host::SeekKey::kBack, 4, known, 0},
        {host::SeekKey::kForward, 25, known, 35},
        {host::SeekKey::kForward, 51, known, std::nullopt},  // past the end
        {host::SeekKey::kForward, 51, partly, 61},           // the end not known yet
        {host::SeekKey::kPreviousRun, 25, known, 20},
        {host::SeekKey::kPreviousRun, 21, known, 0.5},  // just after a start: the run before
        {host::SeekKey::kPreviousRun, 1, known, 0},
        {host::SeekKey::kNextRun, 25, known, 40},
        {host::SeekKey::kNextRun, 20, known, 40},
        {host::SeekKey::kNextRun, 45, known, std::nullopt},
        {host::SeekKey::kNextRun, 25, partly, std::nullopt},  // not known yet
        {host::SeekKey::kRestart, 45, known, 0},
    };
    for (const Case& c : cases) {
        const auto t = host::SeekTarget(c.key, s(c.watched), c.course);
        ASSERT_EQ(t.has_value(), c.target.has_value()) << int(c.key) << " at " << c.watched;
        if (t) {
            EXPECT_EQ(*t, s(*c.target)) << int(c.key) << " at " << c.watched;
        }
    }
}

TEST_F(LiveShowTest, ASeekGoesOnFromTheMomentOnAFreshMachineAsAStraightRunWould) {
    // Five seconds of frames; a few frames in, Page Down to the run that starts at 2 s.
    program = [] { Animation(350); };
    guide.course = [] { return host::ShowCourse{{pc::FromSeconds(2)}, -1, false}; };
    bool sought = false;
    display.onShow = [&](const pc::FrameSnapshot&) {
        if (display.shown.size() == 10 && !sought) {
            sought = true;
            display.Queue({Kind::kNextRun});
        }
    };
    const pc::RunResult r = Run();
    EXPECT_EQ(r.report.exitCode, 0);
    EXPECT_EQ(display.opened, 1) << "one window for both machines";
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "Seek to 0:02.0");
    // The first machine's pictures, then the second's from 2 s on. Each shows the frame count
    // the program drew by its retrace: the same for both, as in any run of the program.
    size_t jump = 1;
    while (jump < display.shown.size() &&
           display.shown[jump].retrace < display.shown[jump - 1].retrace + 50) {
        ++jump;
    }
    ASSERT_LT(jump, display.shown.size()) << "no frame of the second machine";
    EXPECT_GE(display.shown[jump].time, pc::FromSeconds(2));
    EXPECT_LT(display.shown[jump].time, pc::FromSeconds(2.2));
    // A straight run of the program in virtual time, for what it drew by each retrace.
    struct Drawn : pc::FrameSink {
        void Frame(const pc::FrameSnapshot& f) override {
            std::memcpy(&byRetrace[f.retrace], f.pixels.data(), 4);
        }
        std::map<int64_t, uint32_t> byRetrace;
    } straight;
    escSeen = false;
    pc::RunHooks hooks;
    hooks.frames.push_back(&straight);
    pc::RunProgram(pc::MachineConfig{}, &Entry, hooks);
    for (size_t i = jump; i < display.shown.size(); ++i) {
        const auto& shown = display.shown[i];
        // In real time the program may finish a frame just after the retrace.
        EXPECT_TRUE(straight.byRetrace[shown.retrace] == shown.firstPixels ||
                    straight.byRetrace[shown.retrace - 1] == shown.firstPixels)
            << "retrace " << shown.retrace << " drew " << shown.firstPixels;
    }
}

TEST_F(LiveShowTest, StepGoesOneFrameOnWhilePausedAndEscEndsThePause) {
    program = [] { Animation(700); };
    int stage = 0;
    std::thread later;
    display.onShow = [&](const pc::FrameSnapshot&) {
        if (display.shown.size() == 10 && stage == 0) {
            stage = 1;
            display.Queue({Kind::kPause});
            later = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                display.Queue({Kind::kStep});
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                display.Queue({Kind::kKeys, {0x01}, 1});  // Esc, while paused
            });
        }
    };
    const pc::RunResult r = Run();
    later.join();
    EXPECT_EQ(r.report.exitCode, 0);
    EXPECT_TRUE(escSeen);
    EXPECT_TRUE(display.overlay.paused || !display.IsOpen());
    // The pictures around the pause: the paused one, the step one retrace on, then Esc.
    size_t at = 1;
    for (size_t i = 1; i < display.shown.size(); ++i) {
        if (display.shown[i].at - display.shown[i - 1].at >
            display.shown[at].at - display.shown[at - 1].at) {
            at = i;
        }
    }
    ASSERT_LT(at + 1, display.shown.size() + 1);
    EXPECT_GE(display.shown[at].at - display.shown[at - 1].at, std::chrono::milliseconds(200));
    EXPECT_EQ(display.shown[at].retrace - display.shown[at - 1].retrace, 1) << "one frame on";
    EXPECT_LT(framesDrawn, 100) << "ended by the Esc, not by running out";
}

TEST_F(LiveShowTest, LoopStartsAFreshMachineAfterTheEndUntilTheViewerEndsIt) {
    options.loop = true;
    program = [] { Animation(35); };
    display.onShow = [&](const pc::FrameSnapshot&) {
        if (display.shown.size() == 60) display.Queue({Kind::kClose});
    };
    const pc::RunResult r = Run();
    EXPECT_EQ(r.report.exitCode, 0);
    EXPECT_EQ(display.opened, 1) << "one window across the showings";
    int starts = 1;
    for (size_t i = 1; i < display.shown.size(); ++i) {
        starts += display.shown[i].retrace < display.shown[i - 1].retrace;
    }
    EXPECT_GE(starts, 2);
}

}  // namespace
