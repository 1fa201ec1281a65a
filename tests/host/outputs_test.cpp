// The program's outputs onto a full disk (/dev/full), into missing folders, onto read-only
// files and with nothing to write: each says which file and why, exits non-zero, and leaves no
// file behind that looks like a result. Short headless runs of the real program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/paths.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string errors;
};

class OutputsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quenmar_outputs_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // The show ended by Esc after three seconds, with the given outputs.
    Outcome Quenmar(const std::string& options) const {
        const std::string errors = Path("errors.txt");
        const std::string command = "ULTRASND=240,3,3,5,5 '" + test::BuildPath("quenmar.exe") +
                                    "' --gus --headless --quiet --key 3:esc " + options + " 2> '" +
                                    errors + "'";
        const int status = std::system(command.c_str());
        std::ifstream in(errors);
        std::stringstream text;
        text << in.rdbuf();
        fs::remove(errors);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
    }
    fs::path dir_;
};

TEST_F(OutputsTest, AFullDiskIsReportedForEveryOutput) {
    // Frames: the first that fails ends the run.
    fs::create_directories(Path("frames"));
    for (int r = 0; r < 1000; ++r) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.png", r);
        fs::create_symlink("/dev/full", dir_ / "frames" / name);
    }
    struct Case {
        std::string options, message;
    } cases[] = {
        {"--wav /dev/full", "quenmar: cannot write /dev/full: No space left on device\n"},
        {"--report /dev/full", "quenmar: cannot write /dev/full: No space left on device\n"},
        {"--timeline /dev/full", "quenmar: cannot write /dev/full: No space left on device\n"},
        {"--frames " + Path("frames"), "quenmar: cannot write " + Path("frames/frame_"),
         /* the first frame's number follows */},
    };
    for (const Case& c : cases) {
        const Outcome run = Quenmar(c.options);
        EXPECT_EQ(run.status, 1) << c.options;
        EXPECT_EQ(run.errors.substr(0, c.message.size()), c.message) << c.options;
    }
    const Outcome frames = Quenmar("--frames " + Path("frames"));
    EXPECT_NE(frames.errors.find(".png: No space left on device"), std::string::npos)
        << frames.errors;
    // Nothing but the links in the folder, and /dev/full still the device.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(Path("frames"))) entries += e.is_symlink();
    EXPECT_EQ(entries, 1000);
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(OutputsTest, WhatCannotBeWrittenIsNamedWithTheReason) {
    const std::string readOnly = Path("report.txt");
    std::ofstream(readOnly) << "kept";
    ::chmod(readOnly.c_str(), 0444);
    std::ofstream(Path("a file")) << "";
    struct Case {
        std::string options;
        int status;
        std::string message;
    } cases[] = {
        {"--report " + readOnly, 1,
         "quenmar: cannot write " + readOnly + ": Permission denied (the file is read-only)\n"},
        // Refused before the run begins.
        {"--report " + Path("missing/report.txt"), 1,
         "quenmar: --report " + Path("missing/report.txt") + ": the folder " + Path("missing") +
             " does not exist\n"},
        {"--timeline " + Path("missing/timeline.txt"), 1,
         "quenmar: --timeline " + Path("missing/timeline.txt") + ": the folder " + Path("missing") +
             " does not exist\n"},
        {"--frames '" + Path("a file") + "'", 1,
         "quenmar: --frames " + Path("a file") + ": is not a folder\n"},
        {"--frames '" + Path("a file/frames") + "'", 1,
         "quenmar: --frames " + Path("a file/frames") + ": Not a directory\n"},
        {"--capture-at 1 --capture-dir '" + Path("a file") + "'", 1,
         "quenmar: --capture-dir " + Path("a file") + ": is not a folder\n"},
        {"--wav " + readOnly, 1,
         "quenmar: cannot write " + readOnly + ": Permission denied (the file is read-only)\n"},
        {"--wav " + Path("missing/sound.wav"), 1,
         "quenmar: cannot write " + Path("missing/sound.wav") + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const Outcome run = Quenmar(c.options);
        EXPECT_EQ(run.status, c.status) << c.options;
        EXPECT_EQ(run.errors.substr(0, c.message.size()), c.message) << c.options;
    }
    std::ifstream in(readOnly);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "kept");
}

// Sound from a start past the show's end (without the card the show ends at 3:36, within the
// longest it can take): no empty WAV, and a message that says why.
TEST_F(OutputsTest, NothingEmptyIsWrittenAsAResult) {
    const Outcome run =
        Quenmar("--start 240 --wav " + Path("late.wav") + " --frames " + dir_.string());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("quenmar: nothing to write to " + Path("late.wav") +
                              ": the run made no sound from its start on\n"),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("quenmar: no frames to write to " + dir_.string()), std::string::npos)
        << run.errors;
    EXPECT_FALSE(fs::exists(Path("late.wav")));
    EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
