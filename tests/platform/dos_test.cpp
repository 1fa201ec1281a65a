// DOS as the program calls it: what each call costs, the vectors, the clock, the environment
// and the command line, the XMS driver found through INT 2Fh, and the blocks freed.
#include "platform/dos.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace {

using pc::Dos;
using pc::Machine;
using pc::MachineConfig;
using pc::Time;

// Runs the DOS services through a complete Machine, so a call's cost, its result and what
// observers hear can be checked together. The fixture supplies a temporary directory holding a
// 300-byte file, one environment variable, one argument and a start time just before midnight, and
// each test builds its own Machine from that configuration. Virtual time moves only as calls are
// charged or time is spent, which lets costs be compared exactly. Register-based calls pass a Regs
// in and read the answer from the same object.
class DosTest : public ::testing::Test {
  protected:
    DosTest() {
        std::filesystem::create_directories(dir_);
        // The stream is a temporary, so the file is written and closed when this statement ends,
        // before a Machine can open it.
        std::ofstream(dir_ / "DATA.BIN") << std::string(300, 'x');
    }
    ~DosTest() override { std::filesystem::remove_all(dir_); }
    MachineConfig Config() const {
        MachineConfig config;
        config.currentDirectory = dir_.string();
        config.environment = {{"ULTRASND", "240,3,3,5,5"}};
        config.arguments = {"/n"};
        // Half a second before midnight, so that spending 0.75 s carries the clock into the next
        // day.
        config.clockStart = pc::TimeOfDay{23, 59, 59, 50};
        return config;
    }

    // The process id keeps test processes running side by side apart. Tests within one process
    // share the path, which the destructor empties between them.
    const std::filesystem::path dir_ =
        std::filesystem::temp_directory_path() / ("quenmar-dos-" + std::to_string(::getpid()));
};

TEST_F(DosTest, EachCallCostsServiceTimeAndAReadItsBytesToo) {
    Machine m(Config());
    Dos& dos = m.DosServices();
    const uint16_t handle = uint16_t(dos.Open("data.bin").value);
    // Taken before the table runs, so that the "release" row has a real block to give back.
    const uint16_t block = dos.Allocate(16).segment;
    pc::Regs regs;
    struct Call {
        const char* name;
        std::function<void()> call;
        Time cost;
    } calls[] = {
        {"allocate", [&] { dos.Allocate(1); }, pc::kServiceCost},
        {"release", [&] { dos.Release(block); }, pc::kServiceCost},
        {"get vector", [&] { dos.GetVector(0x08); }, pc::kServiceCost},
        {"set vector", [&] { dos.SetVector(0x60, {}); }, pc::kServiceCost},
        {"size", [&] { dos.Size(handle); }, pc::kServiceCost},
        {"seek", [&] { dos.Seek(handle, 0); }, pc::kServiceCost},
        {"read", [&] { dos.Read(handle, 0x2000, 0, 200); },
         pc::kServiceCost + 200 * pc::kMicrosecond},
        {"write", [&] { dos.Write("text"); }, pc::kServiceCost},
        {"time", [&] { dos.GetTime(); }, pc::kServiceCost},
        {"environment", [&] { dos.GetEnv("PATH"); }, pc::kServiceCost},
        {"multiplex", [&] { dos.Multiplex(regs); }, pc::kServiceCost},
        {"command line", [&] { dos.ParamStr(1); }, 0},
    };
    // The rows run in order on one machine: "seek" returns to offset 0 before "read", so all 200
    // bytes asked for are there among the file's 300, and the full 200 microseconds are due.
    for (const Call& c : calls) {
        const Time before = m.Now();
        c.call();
        EXPECT_EQ(m.Now() - before, c.cost) << c.name;
    }
}

TEST_F(DosTest, TheClockTheEnvironmentAndTheCommandLine) {
    Machine m(Config());
    Dos& dos = m.DosServices();
    const pc::TimeOfDay start = dos.GetTime();
    EXPECT_EQ(start.hours, 23);
    EXPECT_EQ(start.hundredths, 50);
    // 23:59:59.50 plus 0.75 s is 00:00:00.25. GetTime is charged too, so its cost has to stay too
    // small to show in the hundredths.
    m.Spend(pc::FromSeconds(0.75));
    const pc::TimeOfDay later = dos.GetTime();
    EXPECT_EQ(later.hours, 0) << "past midnight";
    EXPECT_EQ(later.seconds, 0);
    EXPECT_EQ(later.hundredths, 25);
    EXPECT_EQ(dos.GetEnv("ULTRASND"), "240,3,3,5,5");
    EXPECT_EQ(dos.GetEnv("ultrasnd"), "") << "names as given";
    EXPECT_EQ(dos.ParamStr(1), "/n");
    EXPECT_EQ(dos.ParamStr(2), "");
    EXPECT_EQ(dos.ParamStr(0), "");
}

TEST_F(DosTest, VectorsAreTheTablesAndTheProgramEndsThroughDos) {
    Machine m(Config());
    Dos& dos = m.DosServices();
    // The offset comes first and the segment second: this is 2000:1234.
    const pc::FarPtr handler{0x1234, 0x2000};
    dos.SetVector(0x1C, handler);
    EXPECT_EQ(dos.GetVector(0x1C), handler);
    // A vector takes four bytes in the table at segment 0, so 1Ch lies at offset 70h.
    EXPECT_EQ(m.Mem().ReadFar(0, 4 * 0x1C), handler);
    try {
        // Exit leaves by throwing ProgramExit, so the line after it is reached only if it
        // returned.
        dos.Exit(3);
        FAIL() << "no return";
    } catch (const pc::ProgramExit& exit) {
        EXPECT_EQ(exit.code, 3);
    }
}

TEST_F(DosTest, TheXmsDriverIsFoundThroughTheMultiplexAndFreedBlocksAreReported) {
    Machine m(Config());
    struct Frees : pc::MachineObserver {
        void BlockFreed(const pc::FreeEvent& block) override { seen.push_back(block); }
        std::vector<pc::FreeEvent> seen;
    } frees;
    m.AddObserver(&frees);
    Dos& dos = m.DosServices();
    pc::Regs regs;
    regs.ax = 0x4300;
    dos.Multiplex(regs);
    EXPECT_EQ(regs.al(), 0x80) << "installed";
    regs.ax = 0x4310;
    dos.Multiplex(regs);
    const pc::FarPtr entry{regs.bx, regs.es};
    // Cleared so that only the registers set below reach the driver; the entry point has already
    // been copied out.
    regs = {};
    regs.set_ah(0x09);  // allocate
    regs.dx = 4;
    m.CallFar(entry, regs);
    ASSERT_EQ(regs.ax, 1);
    // Saved now, because regs is cleared again before the free call that needs the handle.
    const uint16_t handle = regs.dx;
    const uint16_t segment = dos.Allocate(1).segment;
    EXPECT_NE(dos.Release(0x1234), 0) << "no such block: nothing freed";
    EXPECT_EQ(dos.Release(segment), 0);
    regs = {};
    regs.set_ah(0x0A);  // free
    regs.dx = handle;
    m.CallFar(entry, regs);
    EXPECT_EQ(regs.ax, 1);
    // Two events from three release calls: the refused one is not reported, and the others appear
    // in the order they were made.
    ASSERT_EQ(frees.seen.size(), 2u);
    EXPECT_EQ(frees.seen[0].kind, pc::FreeEvent::Kind::kDos);
    EXPECT_EQ(frees.seen[0].id, segment);
    EXPECT_EQ(frees.seen[1].kind, pc::FreeEvent::Kind::kXms);
    EXPECT_EQ(frees.seen[1].id, handle);
}

TEST_F(DosTest, WithoutXmsTheMultiplexAnswersNothing) {
    MachineConfig config = Config();
    config.xms.present = false;
    Machine m(config);
    pc::Regs regs;
    regs.ax = 0x4300;
    m.DosServices().Multiplex(regs);
    // AL stays 00h where an installed driver would have made it 80h.
    EXPECT_EQ(regs.ax, 0x4300);
}

}  // namespace
