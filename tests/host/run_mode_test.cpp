// The mode of a run, chosen from the options: window or headless, the machine's clock, where it
// switches to real time, and the combinations refused before anything starts.
#include "host/run_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// PATH holds only a folder with a program named ffmpeg (or nothing) while the test runs.
class RunModeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        dir_ = std::filesystem::temp_directory_path() /
               ("run_mode_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        ::setenv("PATH", dir_.c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", savedPath_.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }
    std::string InstallFfmpeg() {
        const std::filesystem::path program = dir_ / "ffmpeg";
        std::ofstream(program) << "#!/bin/sh\n";
        ::chmod(program.c_str(), 0755);
        return program.string();
    }

    std::string savedPath_;
    std::filesystem::path dir_;
};

struct Case {
    const char* name;
    std::vector<std::string> args;
    bool display;
    const char* error;  // nullptr: the run goes ahead
    bool window = false;
    bool realTime = false;   // the machine's clock from the start
    double switchAt_s = -1;  // where it switches to real time
    double from_s = 0;       // where the outputs begin
};

TEST_F(RunModeTest, TheOptionsChooseTheWindowAndTheClock) {
    const std::string ffmpeg = InstallFfmpeg();
    // clang-format off
    const Case cases[] = {
        {"a display: the window, in real time", {}, true, nullptr, true, true},
        {"no display: headless, virtual time", {}, false, nullptr, false, false},
        {"a recording never opens the window", {"--record", "a.mkv"}, true, nullptr, false},
        {"headless with the host's clock", {"--headless", "--realtime"}, true, nullptr,
         false, true},
        {"the window from --start on", {"--start", "1:30"}, true, nullptr, true, false, 90, 90},
        {"headless --realtime from --start on", {"--realtime", "--start", "30"}, false, nullptr,
         false, false, 30, 30},
        {"headless from --start: virtual time throughout", {"--start", "30"}, false, nullptr,
         false, false, -1, 30},
        {"--record with --window", {"--window", "--record", "a.mp4"}, true,
         "--record renders without a window, in virtual time"},
        {"the window with --virtual", {"--virtual"}, true,
         "the window plays in real time (leave out --virtual)"},
        {"a recording into another form", {"--record", "a.avi"}, false,
         "--record writes .mkv or .mp4 files, not a.avi"},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::vector<std::string> args = {"quenmar.exe"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        host::Settings settings = host::ParseSettings(args, {});
        ASSERT_TRUE(settings.error.empty()) << c.name << ": " << settings.error;
        host::RunMode mode;
        std::string error;
        const bool ok = host::ChooseMode(settings, c.display, mode, error);
        if (c.error) {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_EQ(error, c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(ok) << c.name << ": " << error;
        EXPECT_EQ(mode.window, c.window) << c.name;
        EXPECT_EQ(settings.machine.realTime, c.realTime) << c.name;
        EXPECT_EQ(settings.machine.switchToRealTimeAt,
                  c.switchAt_s < 0 ? -1 : pc::FromSeconds(c.switchAt_s))
            << c.name;
        EXPECT_EQ(mode.from, pc::FromSeconds(c.from_s)) << c.name;
        EXPECT_EQ(mode.ffmpeg, settings.host.recordPath.empty() ? "" : ffmpeg) << c.name;
    }
}

TEST_F(RunModeTest, ARecordingNeedsFfmpegOnThePath) {
    host::Settings settings = host::ParseSettings({"quenmar.exe", "--record", "a.mkv"}, {});
    host::RunMode mode;
    std::string error;
    EXPECT_FALSE(host::ChooseMode(settings, false, mode, error));
    EXPECT_EQ(error,
              "--record needs the ffmpeg program, which is not on PATH (on Debian: apt-get "
              "install ffmpeg)");
}

}  // namespace
