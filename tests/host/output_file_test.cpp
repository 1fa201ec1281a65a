// Output files: written beside the target and put in place whole, or not at all; devices and
// FIFOs written directly; read-only files, folders and missing folders refused; partial results
// never in place of a file; every failed write reported with the file and the reason.
#include "host/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/interrupt.h"
#include "host/wav.h"

namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quenmar_out_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

using List = std::vector<std::string>;

TEST_F(OutputFileTest, AFileAppearsOnlyWholeAndReplacesTheOldOneOnlyThen) {
    const std::string path = Path("out.txt");
    std::ofstream(path) << "old";
    ::chmod(path.c_str(), 0640);
    host::OutputFile f;
    ASSERT_TRUE(f.Open(path)) << f.Error();
    ASSERT_TRUE(f.Write("new ", 4));
    std::string big(200000, 'x');  // past the buffer
    ASSERT_TRUE(f.Write(big.data(), big.size()));
    EXPECT_EQ(Read(path), "old");  // until the end the old file is as it was
    EXPECT_EQ(Listing().size(), 2u);
    ASSERT_TRUE(f.Commit()) << f.Error();
    EXPECT_EQ(Read(path), "new " + big);
    EXPECT_EQ(Listing(), (List{"out.txt"}));
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's permissions

    // Abandoned: the old file stays, nothing else is left.
    host::OutputFile g;
    ASSERT_TRUE(g.Open(path));
    g.Write("gone", 4);
    g.Abandon();
    EXPECT_EQ(Read(path), "new " + big);
    EXPECT_EQ(Listing(), (List{"out.txt"}));
}

TEST_F(OutputFileTest, WhatCannotBeWrittenIsRefusedWithTheFileAndTheReason) {
    const std::string readOnly = Path("precious.mkv");
    std::ofstream(readOnly) << "precious";
    ::chmod(readOnly.c_str(), 0444);
    const std::string folder = Path("folder");
    fs::create_directories(folder);
    struct Case {
        std::string target, reason;
    } cases[] = {
        {readOnly, "Permission denied (the file is read-only)"},
        {folder, "Is a directory"},
        {Path("missing/out.wav"), "No such file or directory"},
        {Path("folder/"), "it names a folder, not a file"},
    };
    for (const Case& c : cases) {
        host::OutputFile f;
        EXPECT_FALSE(f.Open(c.target)) << c.target;
        EXPECT_EQ(f.Error(), "cannot write " + c.target + ": " + c.reason);
    }
    EXPECT_EQ(Read(readOnly), "precious");
    EXPECT_EQ(Listing(), (List{"folder", "precious.mkv"}));
}

// A device is written directly: /dev/full fails at the flush with the reason, /dev/full and
// /dev/null stay the devices they were.
TEST_F(OutputFileTest, DevicesAreWrittenDirectlyAndTheirFailuresReported) {
    host::OutputFile full;
    ASSERT_TRUE(full.Open("/dev/full")) << full.Error();
    EXPECT_TRUE(full.Where().temporary.empty());
    full.Write("abc", 3);
    EXPECT_FALSE(full.Commit());
    EXPECT_EQ(full.Error(), "cannot write /dev/full: No space left on device");
    std::string error;
    EXPECT_TRUE(host::WriteWholeFile("/dev/null", "abc", 3, error)) << error;
    // Through a link the device is still what is written.
    const std::string link = Path("full.png");
    fs::create_symlink("/dev/full", link);
    EXPECT_FALSE(host::WriteWholeFile(link, "abc", 3, error));
    EXPECT_EQ(error, "cannot write " + link + ": No space left on device");
    for (const char* device : {"/dev/full", "/dev/null"}) {
        struct stat st {};
        ASSERT_EQ(::stat(device, &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << device;
    }
    EXPECT_EQ(Listing(), (List{"full.png"}));
}

// A link to a file: the file is replaced, the link stays a link.
TEST_F(OutputFileTest, ALinkIsFollowed) {
    const std::string real = Path("real.txt"), link = Path("link.txt");
    std::ofstream(real) << "old";
    fs::create_symlink(real, link);
    std::string error;
    ASSERT_TRUE(host::WriteWholeFile(link, "new", 3, error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(real), "new");
}

TEST_F(OutputFileTest, APartialResultNeverTakesTheNameOfAFileThatWasThere) {
    std::string error;
    host::Destination fresh;
    ASSERT_TRUE(host::PrepareDestination(Path("new.mp4"), fresh, error)) << error;
    EXPECT_EQ(host::KeepPartial(fresh), Path("new.mp4"));

    std::ofstream(Path("show.mp4")) << "whole";
    for (const char* expected : {"show.partial.mp4", "show.partial-2.mp4"}) {
        host::Destination d;
        ASSERT_TRUE(host::PrepareDestination(Path("show.mp4"), d, error)) << error;
        std::ofstream(d.temporary) << "part";
        EXPECT_EQ(host::PartialName(d), Path(expected));
        EXPECT_EQ(host::KeepPartial(d), Path(expected));
    }
    EXPECT_EQ(Read(Path("show.mp4")), "whole");
    EXPECT_EQ(Read(Path("show.partial-2.mp4")), "part");
    EXPECT_EQ(Listing(), (List{"new.mp4", "show.mp4", "show.partial-2.mp4", "show.partial.mp4"}));
}

TEST_F(OutputFileTest, AWavIsWrittenWholeOrNotAtAll) {
    const std::string path = Path("sound.wav");
    {
        host::WavWriter wav(path);
        ASSERT_TRUE(wav.Ok()) << wav.Error();
        const int16_t stereo[6] = {1, -1, 2, -2, 3, -3};
        wav.Samples(0, stereo, 3);
        EXPECT_FALSE(fs::exists(path));
        ASSERT_TRUE(wav.Commit()) << wav.Error();
    }
    const std::string bytes = Read(path);
    ASSERT_EQ(bytes.size(), 44u + 12u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(uint8_t(bytes[4]), 36u + 12u);  // the lengths filled in at the end
    EXPECT_EQ(uint8_t(bytes[40]), 12u);
    // No sound at all (a start past the show's end): no file, and a message that says so.
    const std::string empty = Path("empty.wav");
    host::WavWriter none(empty);
    EXPECT_FALSE(none.Commit());
    EXPECT_EQ(none.Error(),
              "nothing to write to " + empty + ": the run made no sound from its start on");
    // A full disk.
    host::WavWriter full("/dev/full");
    ASSERT_TRUE(full.Ok());
    std::vector<int16_t> second(2 * 44100, 7);
    full.Samples(0, second.data(), 44100);
    EXPECT_FALSE(full.Commit());
    EXPECT_EQ(full.Error(), "cannot write /dev/full: No space left on device");
    EXPECT_EQ(Listing(), (List{"sound.wav"}));
}

// The sound of a run cut short takes the target's name only where no file was.
TEST_F(OutputFileTest, TheSoundOfARunCutShortNeverReplacesAFile) {
    const int16_t stereo[2] = {5, -5};
    std::ofstream(Path("show.wav")) << "the whole show";
    host::RequestStop();
    host::WavWriter fresh(Path("fresh.wav"));
    fresh.Samples(0, stereo, 1);
    EXPECT_TRUE(fresh.Commit()) << fresh.Error();
    host::WavWriter cut(Path("show.wav"));
    cut.Samples(0, stereo, 1);
    EXPECT_FALSE(cut.Commit());
    EXPECT_EQ(cut.Error(),
              "the run was cut short: its sound so far is in " + Path("show.partial.wav"));
    host::ResetInterruptForTest();
    EXPECT_EQ(Read(Path("show.wav")), "the whole show");
    EXPECT_EQ(Read(Path("show.partial.wav")).size(), 48u);
    EXPECT_EQ(Read(Path("fresh.wav")).size(), 48u);
}

}  // namespace
