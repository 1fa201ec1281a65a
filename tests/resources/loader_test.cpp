// The loading screen, the resource positions taken from the program file's end, and where the
// unpacked pictures land.
#include "resources/loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/globals.h"
#include "base/palette.h"
#include "platform/pc.h"
#include "resources/resource_lengths.h"
#include "tests/support/packed_streams.h"
#include "tests/support/paths.h"
#include "tests/support/show_run.h"
#include "xms/xms.h"

namespace {

namespace fs = std::filesystem;

// Every character the program put on the text screen in text mode, in order.
class ConsoleRecorder : public pc::ConsoleSink {
  public:
    struct Cell {
        int column, row;  // from 1
        char ch;
    };
    void Put(int column, int row, char ch) override {
        if (pc::CurrentMachine().VideoMode() == 0x03) puts.push_back({column + 1, row + 1, ch});
    }
    std::vector<Cell> puts;
};

// What the start-up left: the text screen, auxSeg, the logo's rows in XMS, bufSeg[0] and the
// picture palette.
struct Loaded {
    pc::RunResult run;
    std::vector<ConsoleRecorder::Cell> puts;
    std::vector<uint8_t> aux;
    std::vector<uint8_t> logoRows;  // xmsHandle[4] from byte 3,584: 70 rows of 320
    std::vector<uint8_t> buf0;
    std::vector<uint8_t> pictureColours;
};

Loaded LoadIn(const std::string& directory) {
    Loaded l;
    ConsoleRecorder console;
    pc::RunHooks hooks;
    hooks.console = &console;
    pc::MachineConfig config = test::ShowConfig();
    config.currentDirectory = directory;
    l.run = test::RunWithStartUp(
        config,
        [&l] {
            l.aux.assign(pc::Seg(auxSeg), pc::Seg(auxSeg) + kAuxBytes);
            l.buf0.assign(pc::Seg(bufSeg[0]), pc::Seg(bufSeg[0]) + 65536);
            XmsGet(xmsHandle[4], kLogoXmsOffset, 0, bufSeg[1], kLogoXmsBytes);
            l.logoRows.assign(pc::Seg(bufSeg[1]), pc::Seg(bufSeg[1]) + kLogoXmsBytes);
            l.pictureColours.assign(picturePalette, picturePalette + 768);
        },
        hooks);
    l.puts = console.puts;
    return l;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A directory of its own for a copy of the program file.
class TempDir {
  public:
    TempDir() {
        path_ = fs::temp_directory_path() /
                ("quenmar-res-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string Path() const { return path_.string(); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
    static inline int counter_ = 0;
};

const Loaded& Normal() {
    static const Loaded loaded = LoadIn(test::BuildDir());
    return loaded;
}

TEST(LoadingScreen, BracketFirstThenTheTextThenThirtyThreeDots) {
    const Loaded& l = Normal();
    ASSERT_EQ(l.run.report.exitCode, 0) << l.run.report.fault;
    // Only what row 3 received; rows 1 and 2 are the XMS report.
    std::vector<ConsoleRecorder::Cell> row3;
    std::copy_if(l.puts.begin(), l.puts.end(), std::back_inserter(row3),
                 [](const ConsoleRecorder::Cell& p) { return p.row == 3; });
    const std::string text = "Initializing [";
    ASSERT_GE(row3.size(), 1 + text.size() + 33);
    EXPECT_EQ(row3[0].column, 48);
    EXPECT_EQ(row3[0].ch, ']');
    for (size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(row3[1 + i].column, int(i) + 1);
        EXPECT_EQ(row3[1 + i].ch, text[i]);
    }
    const size_t dots = row3.size() - 1 - text.size();
    EXPECT_EQ(dots, 33u) << "nothing else is written on row 3";
    for (size_t i = 0; i < dots; ++i) {
        const ConsoleRecorder::Cell& p = row3[1 + text.size() + i];
        EXPECT_EQ(p.column, 15 + int(i));
        EXPECT_EQ(p.ch, '.');
    }
    // The screen as the switch to mode 13h found it.
    ASSERT_FALSE(l.run.report.consoleBeforeModeChanges.empty());
    const std::vector<std::string>& screen = l.run.report.consoleBeforeModeChanges[0];
    ASSERT_GE(screen.size(), 3u);
    EXPECT_EQ(screen[2], "Initializing [" + std::string(33, '.') + "]");
}

// The texture resource of the program file as giflib decodes it, row r of the tile at auxSeg
// byte r x 256 + 128 (row 0 from byte 128, row 63 ending at byte 16,383); columns 0..127 of
// those rows and bytes 16,384..17,919 stay 0.
TEST(LoadedResources, TextureTileInAuxSegAndNothingBeyondIt) {
    const Loaded& l = Normal();
    ASSERT_EQ(l.run.report.exitCode, 0) << l.run.report.fault;
    const std::vector<uint8_t> exe = FileBytes(test::BuildPath("quenmar.exe"));
    const std::vector<uint8_t> stream(exe.end() - kTextureFromEnd, exe.end() - kModuleFromEnd);
    const test::GiflibPicture texture = test::GiflibDecodeStream(stream, 64 * 320);
    ASSERT_TRUE(texture.ok) << texture.error;
    std::vector<uint8_t> expected(kAuxBytes, 0);
    for (int r = 0; r < 64; ++r) {
        std::copy_n(texture.pixels.begin() + r * 320, 128, expected.begin() + r * 256 + 128);
    }
    EXPECT_EQ(l.aux, expected);
    EXPECT_NE(std::count(expected.begin(), expected.end(), 0), long(expected.size()));
}

TEST(LoadedResources, LogoInXmsWithItsBackgroundRowsAndPalette) {
    const Loaded& l = Normal();
    ASSERT_EQ(l.run.report.exitCode, 0) << l.run.report.fault;
    // Rows 58..69 (bytes 22,144..25,983 of the block) are the background index 0.
    EXPECT_TRUE(std::all_of(l.logoRows.begin() + 58 * 320, l.logoRows.end(),
                            [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::equal(l.logoRows.begin(), l.logoRows.end(), l.buf0.begin()))
        << "the 70 rows are bufSeg[0]'s";
    EXPECT_TRUE(std::all_of(l.buf0.begin() + 18560, l.buf0.begin() + 64000,
                            [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(l.logoRows.begin(), l.logoRows.begin() + 58 * 320,
                            [](uint8_t v) { return v < 16; }));
    // 16 colours of the logo's table, everything above it untouched (0).
    EXPECT_TRUE(std::all_of(l.pictureColours.begin(), l.pictureColours.begin() + 48,
                            [](uint8_t v) { return v <= 63; }));
    EXPECT_TRUE(std::all_of(l.pictureColours.begin() + 48, l.pictureColours.end(),
                            [](uint8_t v) { return v == 0; }));
    EXPECT_NE(std::count(l.pictureColours.begin(), l.pictureColours.begin() + 48, 0), 48);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The positions depend on the file's end, not on its start.
TEST(ResourcePositions, FollowTheEndOfTheProgramFile) {
    const std::vector<uint8_t> exe = FileBytes(test::BuildPath("quenmar.exe"));
    ASSERT_GT(exe.size(), kLogoFromEnd);
    const std::vector<uint8_t> resources(exe.end() - kLogoFromEnd, exe.end());
    const Loaded& normal = Normal();
    ASSERT_EQ(normal.run.report.exitCode, 0) << normal.run.report.fault;

    // A longer program in front of the resources.
    TempDir longer;
    std::vector<uint8_t> bytes(exe.begin(), exe.end() - kLogoFromEnd);
    bytes.insert(bytes.end(), 5000, 0xE5);
    bytes.insert(bytes.end(), resources.begin(), resources.end());
    WriteFile(longer.File("quenmar.exe"), bytes);

    // The resources appended once more, the first copy wiped: only positions taken from the
    // new end find them.
    TempDir appended;
    bytes = exe;
    std::fill(bytes.end() - kLogoFromEnd, bytes.end(), 0);
    bytes.insert(bytes.end(), resources.begin(), resources.end());
    WriteFile(appended.File("quenmar.exe"), bytes);

    for (const TempDir* dir : {&longer, &appended}) {
        const Loaded moved = LoadIn(dir->Path());
        ASSERT_EQ(moved.run.report.exitCode, 0) << moved.run.report.fault;
        EXPECT_EQ(moved.aux, normal.aux);
        EXPECT_EQ(moved.logoRows, normal.logoRows);
        EXPECT_EQ(moved.pictureColours, normal.pictureColours);
    }

    // Bytes appended after the module shift every position by their number: with as many zero
    // bytes as the texture's distance from the end, the texture is looked for in them.
    TempDir shifted;
    bytes = exe;
    bytes.insert(bytes.end(), kTextureFromEnd, 0);
    WriteFile(shifted.File("quenmar.exe"), bytes);
    const Loaded wrong = LoadIn(shifted.Path());
    EXPECT_EQ(wrong.run.report.exitCode, 204);
}

// A program file under another name, or a current directory that is not the program's: the
// file error ends the program with its DOS number, after the clean-up.
TEST(ResourcePositions, ProgramFileMissingOrRenamedEndsWithRunTimeError2) {
    TempDir renamed, empty;
    fs::copy_file(test::BuildPath("quenmar.exe"), renamed.File("show.exe"));
    for (const TempDir* dir : {&renamed, &empty}) {
        pc::MachineConfig config = test::ShowConfig();
        config.currentDirectory = dir->Path();
        const pc::RunResult run = test::RunWithStartUp(config, [] { ADD_FAILURE(); });
        EXPECT_EQ(run.report.exitCode, 2);
        const std::vector<std::string>& rows = run.report.consoleRows;
        EXPECT_NE(std::find_if(rows.begin(), rows.end(),
                               [](const std::string& r) {
                                   return r.find("Runtime error 2: file not found.") !=
                                          std::string::npos;
                               }),
                  rows.end());
        EXPECT_TRUE(run.report.dosBlocks.empty());
        EXPECT_TRUE(run.report.xmsBlocks.empty());
        EXPECT_EQ(run.report.videoMode, 0x03);
    }
}

}  // namespace
