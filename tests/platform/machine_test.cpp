// The emulated PC's devices and services, driven as a program drives them.
#include "platform/machine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using pc::Machine;
using pc::MachineConfig;

TEST(DosMemoryTest, RefusalReportsTheLargestBlockAndFreedBlocksMerge) {
    pc::DosMemory mem(0x1000, 0x2000, std::nullopt);  // 4,096 paragraphs, one for the header
    EXPECT_EQ(mem.LargestFree(), 4095);
    const auto huge = mem.Allocate(0xFFFF);
    EXPECT_EQ(huge.error, pc::kDosErrorNoMemory);
    EXPECT_EQ(huge.largest, 4095);

    const auto a = mem.Allocate(1000), b = mem.Allocate(1000), c = mem.Allocate(1000);
    ASSERT_EQ(a.error | b.error | c.error, 0);
    EXPECT_EQ(a.segment, 0x1001);
    EXPECT_EQ(b.segment, 0x1001 + 1001);
    EXPECT_EQ(mem.LargestFree(), 4095 - 3 * 1001);

    EXPECT_EQ(mem.Release(b.segment), 0);
    EXPECT_EQ(mem.Release(b.segment), pc::kDosErrorBadBlock) << "a block is released once";
    EXPECT_EQ(mem.Release(0x1234), pc::kDosErrorBadBlock);
    // First fit: the hole left by b is taken before the space above c.
    EXPECT_EQ(mem.Allocate(500).segment, b.segment);
    EXPECT_EQ(mem.Release(a.segment), 0);
    EXPECT_EQ(mem.Release(c.segment), 0);
    EXPECT_EQ(mem.HeldBlocks().size(), 1u);
}

TEST(DosMemoryTest, FreeParagraphsSettingIsTheLargestBlockAtStart) {
    for (uint16_t free : {uint16_t(16383), uint16_t(16384), uint16_t(30000)}) {
        pc::DosMemory mem(0x1100, 0xA000, free);
        EXPECT_EQ(mem.LargestFree(), free);
        EXPECT_EQ(mem.Allocate(free).error, 0);
        EXPECT_EQ(mem.Allocate(1).error, pc::kDosErrorNoMemory) << "the rest is resident";
    }
}

TEST(PitTest, InterruptsComeAtTheProgrammedRate) {
    Machine m(MachineConfig{});
    EXPECT_EQ(m.PitDevice().Divisor(), 65536u) << "the BIOS rate at start";
    // Mode 2, low then high byte: 23,863 -> 50.0013 Hz.
    m.Out8(0x43, 0x34);
    m.Out8(0x40, 0x37);
    m.Out8(0x40, 0x5D);
    EXPECT_EQ(m.PitDevice().Divisor(), 23863u);
    EXPECT_EQ(m.PitDevice().Mode(), 2);
    const pc::Time t0 = m.Now();
    EXPECT_EQ(m.PitDevice().NextIrq(), t0 + 23863 * pc::kPitCycle);
    // Without a control word a new count waits for the end of the running period.
    m.Out8(0x40, 0);
    m.Out8(0x40, 0);
    EXPECT_EQ(m.PitDevice().Divisor(), 23863u);
    EXPECT_EQ(m.PitDevice().ReloadValue(), 65536u);
    m.Spend(24000 * pc::kPitCycle);
    EXPECT_EQ(m.PitDevice().Divisor(), 65536u);
}

TEST(PicTest, EndOfInterruptOpensTheWayForTheNextOne) {
    pc::Pic pic;
    pic.Raise(1);
    pic.Raise(0);
    EXPECT_EQ(pic.Deliverable(), 0) << "IRQ 0 has the highest priority";
    EXPECT_EQ(pic.Acknowledge(0), 8);
    EXPECT_EQ(pic.Deliverable(), -1) << "nothing while IRQ 0 is in service";
    pic.Out8(0x20, 0x20);
    EXPECT_EQ(pic.Deliverable(), 1);
    EXPECT_EQ(pic.Acknowledge(1), 9);
    pic.Raise(0);
    EXPECT_EQ(pic.Deliverable(), 0) << "a higher priority interrupts a lower one";
    pic.Out8(0x21, 0x01);
    EXPECT_EQ(pic.Deliverable(), -1) << "masked";
}

TEST(InterruptTest, TheBiosTimerCountsAndCallsTheUserHook) {
    Machine m(MachineConfig{});
    const uint32_t start = m.Mem().Read32(0x40, 0x6C);
    static int hooks;
    hooks = 0;
    const pc::FarPtr hook = m.DefineCode(
        0x2000, [](pc::Regs&, void*) { ++hooks; }, nullptr);
    m.SetVector(0x1C, hook);
    m.Spend(pc::FromSeconds(1.0));
    // 1,193,182 / 65,536 = 18.2 interrupts a second.
    EXPECT_EQ(hooks, 18);
    EXPECT_EQ(m.Mem().Read32(0x40, 0x6C), start + 18);
    EXPECT_EQ(m.PicDevice().InService(), 0) << "the BIOS ends each interrupt";
}

TEST(InterruptTest, MaskedInterruptsWaitForSti) {
    Machine m(MachineConfig{});
    static int hooks;
    hooks = 0;
    m.SetVector(0x1C, m.DefineCode(
                          0x2000, [](pc::Regs&, void*) { ++hooks; }, nullptr));
    m.Cli();
    m.Spend(pc::FromSeconds(0.5));
    EXPECT_EQ(hooks, 0);
    m.Sti();
    EXPECT_EQ(hooks, 1) << "one request was pending; the edges meanwhile are lost";
}

TEST(InterruptTest, AVectorToNowhereIsAFault) {
    Machine m(MachineConfig{});
    m.SetVector(0x1C, pc::FarPtr{0x1234, 0x5000});
    EXPECT_THROW(m.Spend(pc::FromSeconds(0.1)), pc::MachineFault);
}

TEST(KeyboardTest, ScriptedKeysRaiseIrq1AtTheirTimes) {
    MachineConfig config;
    config.keys = {{pc::FromSeconds(0.25), 0x01}, {pc::FromSeconds(0.5), 0x81}};
    Machine m(config);
    static std::vector<std::pair<double, uint8_t>> seen;
    seen.clear();
    static Machine* self;
    self = &m;
    m.SetVector(0x09, m.DefineCode(
                          0x2000,
                          [](pc::Regs&, void*) {
                              const uint8_t code = self->In8(0x60);
                              const uint8_t b = self->In8(0x61);
                              self->Out8(0x61, b | 0x80);
                              self->Out8(0x61, b);
                              seen.push_back({pc::ToSeconds(self->Now()), code});
                              self->Out8(0x20, 0x20);
                          },
                          nullptr));
    m.Spend(pc::FromSeconds(1.0));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[0].first, 0.25, 1e-4);
    EXPECT_EQ(seen[0].second, 0x01);
    EXPECT_NEAR(seen[1].first, 0.5, 1e-4);
    EXPECT_EQ(seen[1].second, 0x81);
}

TEST(VgaTest, InputStatusFollowsTheFrameAndRetraceWaitsSkipAhead) {
    Machine m(MachineConfig{});
    // A retrace wait: until bit 3 clears, then until it sets.
    auto waitRetrace = [&] {
        while (m.In8(0x3DA) & 8) {
        }
        while (!(m.In8(0x3DA) & 8)) {
        }
        return m.Now();
    };
    const pc::Time first = waitRetrace();
    const pc::Time second = waitRetrace();
    EXPECT_EQ(second - first, pc::kVgaFrame) << "one frame from retrace to retrace";
    EXPECT_EQ(first % pc::kVgaFrame, 0) << "seen by the read at the moment it begins";
    EXPECT_NEAR(1.0 / pc::ToSeconds(pc::kVgaFrame), 70.0863, 1e-4);
}

TEST(VgaTest, DacTakesSixBitComponentsInOrder) {
    Machine m(MachineConfig{});
    m.Out8(0x3C8, 255);
    for (uint8_t v : {uint8_t(0xFF), uint8_t(1), uint8_t(2), uint8_t(3)}) m.Out8(0x3C9, v);
    EXPECT_EQ(m.VgaDevice().Dac()[765], 0x3F) << "6 bits kept";
    EXPECT_EQ(m.VgaDevice().Dac()[766], 1);
    EXPECT_EQ(m.VgaDevice().Dac()[0], 3) << "the index wraps from 255 to 0";
}

TEST(VgaTest, StringOutputToTheDacIsByteOutputInOrder) {
    // From colour 250, component 1: the string wraps past colour 255 to colour 0 as the bytes do.
    Machine bytewise(MachineConfig{}), string(MachineConfig{});
    std::vector<uint8_t> data(40);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37);
    for (Machine* m : {&bytewise, &string}) {
        m->Out8(0x3C8, 250);
        m->Out8(0x3C9, 0x11);
    }
    for (uint8_t v : data) bytewise.Out8(0x3C9, v);
    string.OutString(0x3C9, data.data(), data.size());
    EXPECT_EQ(bytewise.VgaDevice().Dac(), string.VgaDevice().Dac());
    bytewise.Out8(0x3C9, 0x22);
    string.Out8(0x3C9, 0x22);
    EXPECT_EQ(bytewise.VgaDevice().Dac(), string.VgaDevice().Dac()) << "the index carries on";
}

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

TEST(XmsDriverTest, FreeMemoryIsTotalAndLargestBlock) {
    pc::Memory memory;
    pc::XmsDriver xms({true, 0x0300, 1024, 100}, memory);
    pc::Regs r;
    r.set_ah(0x08);
    xms.Call(r);
    EXPECT_EQ(r.dx, 924) << "total free";
    EXPECT_EQ(r.ax, 462) << "largest block: the resident block splits the memory";
    r = {};
    r.set_ah(0x09);
    r.dx = 500;
    xms.Call(r);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.bl(), pc::kXmsOutOfMemory);
}

TEST(XmsDriverTest, MovesCheckLengthHandlesAndBounds) {
    pc::Memory memory;
    pc::XmsDriver xms({}, memory);
    pc::Regs r;
    r.set_ah(0x09);
    r.dx = 1;
    xms.Call(r);
    ASSERT_EQ(r.ax, 1);
    const uint16_t handle = r.dx;

    // The move structure at 3000:0000; conventional memory at 2000:0000 holds the source.
    auto move = [&](uint32_t length, uint16_t srcHandle, uint32_t srcOffset, uint16_t dstHandle,
                    uint32_t dstOffset) {
        memory.Write32(0x3000, 0, length);
        memory.Write16(0x3000, 4, srcHandle);
        memory.Write32(0x3000, 6, srcOffset);
        memory.Write16(0x3000, 10, dstHandle);
        memory.Write32(0x3000, 12, dstOffset);
        pc::Regs m;
        m.set_ah(0x0B);
        m.ds = 0x3000;
        m.si = 0;
        xms.Call(m);
        return m;
    };
    for (int i = 0; i < 16; ++i) memory.Write8(0x2000, uint16_t(i), uint8_t(i + 1));
    EXPECT_EQ(move(16, 0, 0x20000000, handle, 8).ax, 1);
    EXPECT_EQ(xms.BlockData(handle)[8], 1);

    struct Case {
        uint32_t length;
        uint16_t src, dst;
        uint32_t srcOffset, dstOffset;
        uint8_t error;
    } cases[] = {
        {3, 0, handle, 0x20000000, 0, pc::kXmsBadLength},
        {16, 0, 99, 0x20000000, 0, pc::kXmsBadDestHandle},
        {16, 0, handle, 0x20000000, 1020, pc::kXmsBadDestOffset},
        {16, 77, 0, 0, 0x20000000, pc::kXmsBadSourceHandle},
        {16, handle, 0, 1016, 0x20000000, pc::kXmsBadSourceOffset},
    };
    for (const Case& c : cases) {
        const uint8_t before = xms.BlockData(handle)[0];
        const pc::Regs result = move(c.length, c.src, c.srcOffset, c.dst, c.dstOffset);
        EXPECT_EQ(result.ax, 0);
        EXPECT_EQ(result.bl(), c.error);
        EXPECT_EQ(xms.BlockData(handle)[0], before) << "a refused move changes nothing";
    }
}

}  // namespace
