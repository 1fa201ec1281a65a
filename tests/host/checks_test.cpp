// The checks made before a run: times past the show's end, options that cannot take effect,
// the output folders, the user's paths made absolute.
#include "host/checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The list is taken by value, so the program name put in front never reaches the caller's copy,
// which the tests print on failure. A parse error fails the test but does not stop it: the
// settings are still returned.
host::Settings Parse(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), "quenmar.exe");
    host::Settings s = host::ParseSettings(args, env);
    EXPECT_TRUE(s.error.empty()) << s.error;
    return s;
}

// The expected texts below spell this end out as 3:20.0, so the two must change together.
const pc::Time kEnd = pc::FromSeconds(200);

// An empty string means the times are accepted. The refusal names the option and the offending
// time in minutes and seconds, so 999 comes back as 16:39.0. The end itself is already refused for
// --start, while 199.9 passes. In a list only the bad entry is named: 3:20.5, not 1 or 2.
TEST(ChecksTest, TimesPastTheShowsEndAreRefusedWithTheRange) {
    const std::string range = ": the show ends by 3:20.0, so times run from 0 to 3:20.0";
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--start", "199.9", "--capture-at", "0,1:59", "--key", "3:19:esc"}, ""},
        {{"--start", "200"}, "--start 3:20.0" + range},
        {{"--start", "999"}, "--start 16:39.0" + range},
        {{"--capture-at", "1,2,3:20.5"}, "--capture-at 3:20.5" + range},
        {{"--key", "300:ESC"}, "--key at 5:00.0" + range},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::CheckTimes(Parse(c.args), kEnd), c.error)
            << ::testing::PrintToString(c.args);
    }
}

// Whole lists are compared, so an extra, missing or reordered warning fails a case too. The window
// warning names its four options together even when only --fullscreen was given, and --no-gus
// draws a warning only when ULTRASND is set as well.
TEST(ChecksTest, OptionsThatDoNothingAreWarnedOf) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        bool window;
        std::vector<std::string> warnings;
    } cases[] = {
        {{"--capture-at", "5", "--capture-dir", "shots"}, {}, false, {}},
        {{"--capture-dir", "shots"},
         {},
         false,
         {"--capture-dir does nothing without --capture-at T[,T...]"}},
        {{"--lossless"}, {}, false, {"--lossless does nothing without --record"}},
        {{"--record-size", "640x480"}, {}, false, {"--record-size does nothing without --record"}},
        {{"--record", "a.mkv", "--lossless", "--record-size", "640x480"},
         {},
         false,
         {"--record-size does nothing with --lossless (320 x 200)"}},
        {{"--fullscreen"},
         {},
         false,
         {"--fullscreen, --integer-scale, --window-size and --present-log do nothing without a "
          "window"}},
        {{"--fullscreen", "--integer-scale"}, {}, true, {}},
        {{"--no-gus"},
         {"ULTRASND=240,3,3,5,5"},
         false,
         {"ULTRASND=240,3,3,5,5 names a card, but --no-gus turned it off: the show plays in "
          "silence"}},
        {{"--gus"}, {"ULTRASND=240,3,3,5,5"}, false, {}},
        {{"--no-gus"}, {}, false, {}},
    };
    for (const Case& c : cases) {
        host::RunMode mode;
        mode.window = c.window;
        EXPECT_EQ(host::Warnings(Parse(c.args, c.env), mode), c.warnings)
            << ::testing::PrintToString(c.args);
    }
}

// Relative paths are joined to the given folder. A leading ./ is dropped but ../ is kept as
// written, and an empty timeline path stays empty, since it means no such output.
TEST(ChecksTest, PathsAreMadeAbsoluteFromTheStartDirectory) {
    host::Settings s = Parse(
        {"--wav", "a.wav", "--frames", "./f", "--record", "/abs/v.mp4", "--report", "../r.txt"});
    host::MakePathsAbsolute(s.host, "/home/u");
    EXPECT_EQ(s.host.wavPath, "/home/u/a.wav");
    EXPECT_EQ(s.host.framesDir, "/home/u/f");
    EXPECT_EQ(s.host.recordPath, "/abs/v.mp4");
    EXPECT_EQ(s.host.reportPath, "/home/u/../r.txt");
    EXPECT_EQ(s.host.captureDir, "/home/u") << "the default, the start directory";
    EXPECT_EQ(s.host.timelinePath, "") << "not asked for";
    // A second pass with another base changes nothing, because the path is absolute by now.
    host::MakePathsAbsolute(s.host, "/");
    EXPECT_EQ(s.host.wavPath, "/home/u/a.wav");
}

// Each test gets a scratch tree named by process id, holding a plain file and a folder without
// write permission, the two obstacles the refusals need.
class FoldersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quenmar_checks_" + std::to_string(::getpid()));
        // Process ids come round again, so a tree left by an earlier run is cleared first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(Path("file")) << "x";
        fs::create_directories(Path("locked"));
        ::chmod(Path("locked").c_str(), 0555);
    }
    // The write bit goes back on before the removal, since an ordinary user cannot delete entries
    // inside a folder without it.
    void TearDown() override {
        ::chmod(Path("locked").c_str(), 0755);
        fs::remove_all(dir_);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(FoldersTest, OutputFoldersAreMadeOrRefusedBeforeTheRun) {
    host::HostOptions o;
    o.framesDir = Path("new/deeper");
    o.captureDir = Path("shots");
    o.captureTimes = {pc::FromSeconds(1)};
    std::vector<std::string> created;
    EXPECT_EQ(host::PrepareFolders(o, created), "");
    // Every level that had to be made is listed, the outer folder before the inner one.
    EXPECT_EQ(created, (std::vector<std::string>{Path("new"), Path("new/deeper"), Path("shots")}));
    EXPECT_TRUE(fs::is_directory(Path("new/deeper")));
    created.clear();
    EXPECT_EQ(host::PrepareFolders(o, created), "") << "there now";
    EXPECT_TRUE(created.empty());

    // A frames folder is made when absent, but a report's parent folder must already exist: gone
    // is refused, not created.
    struct Case {
        std::string frames, report;
        std::string error;
    } cases[] = {
        {Path("file"), "", "--frames " + Path("file") + ": is not a folder"},
        {Path("file/sub"), "", "--frames " + Path("file/sub") + ": Not a directory"},
        {"", Path("gone/r.txt"),
         "--report " + Path("gone/r.txt") + ": the folder " + Path("gone") + " does not exist"},
    };
    for (const Case& c : cases) {
        host::HostOptions bad;
        bad.framesDir = c.frames;
        bad.reportPath = c.report;
        EXPECT_EQ(host::PrepareFolders(bad, created), c.error);
    }
    // Root is not held back by the mode bits, so the refusal can be checked only as another user.
    if (::geteuid() != 0) {
        host::HostOptions locked;
        locked.framesDir = Path("locked/frames");
        EXPECT_EQ(host::PrepareFolders(locked, created),
                  "--frames " + Path("locked/frames") + ": Permission denied");
    }
}

// Wayland is named first whatever the order given, a variable set to nothing counts as not set,
// and unrelated ones are passed over.
TEST(ChecksTest, TheDisplayIsNamedByItsVariables) {
    EXPECT_EQ(host::DisplayNamed({{"DISPLAY", ":99"}}), "DISPLAY=:99");
    EXPECT_EQ(host::DisplayNamed({{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-1"}}),
              "WAYLAND_DISPLAY=wayland-1 and DISPLAY=:0");
    EXPECT_EQ(host::DisplayNamed({{"DISPLAY", ""}, {"HOME", "/x"}}), "");
}

TEST(ChecksTest, TheProgramsFolderHoldsTheRunningProgram) {
    const std::string folder = host::ProgramDirectory();
    ASSERT_EQ(folder.front(), '/');
    // The comparison is by file identity, not by spelling, so a symbolic link on the way to the
    // folder does not matter.
    EXPECT_TRUE(fs::equivalent(fs::read_symlink("/proc/self/exe").parent_path(), folder));
    EXPECT_TRUE(fs::equivalent(host::StartDirectory(), fs::current_path()));
}

}  // namespace
