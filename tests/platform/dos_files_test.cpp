// DOS files over the host's: DOS error numbers, names that ignore case.
#include "platform/dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/memory.h"

namespace {

TEST(DosFilesTest, ErrorsAreDosNumbersAndNamesIgnoreCase) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quenmar-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "Sub");
    std::ofstream(dir / "Sub" / "Data.Bin") << "hello";
    pc::Memory memory;
    pc::DosFiles files(memory, dir.string());

    EXPECT_EQ(files.Open("nothere.exe").error, pc::kDosFileNotFound);
    EXPECT_EQ(files.Open("nodir\\data.bin").error, pc::kDosPathNotFound);
    EXPECT_EQ(files.Open("sub").error, pc::kDosAccessDenied) << "a directory";
    // A FIFO would hold the program in its open until a writer came: refused at once.
    ASSERT_EQ(::mkfifo((dir / "pipe.exe").c_str(), 0600), 0);
    EXPECT_EQ(files.Open("pipe.exe").error, pc::kDosAccessDenied) << "a FIFO";
    const auto opened = files.Open("SUB\\data.bin");
    ASSERT_EQ(opened.error, 0);
    const uint16_t h = uint16_t(opened.value);
    EXPECT_EQ(files.Size(h).value, 5u);
    EXPECT_EQ(files.Seek(h, 1).error, 0);
    const auto read = files.Read(h, 0x2000, 0xFFFE, 10);
    EXPECT_EQ(read.value, 2u) << "a read stops at the end of the segment";
    EXPECT_EQ(memory.Read8(0x2000, 0xFFFE), 'e');
    EXPECT_EQ(files.Close(h), 0);
    EXPECT_EQ(files.Close(h), pc::kDosBadHandle);
    std::filesystem::remove_all(dir);
}

}  // namespace
