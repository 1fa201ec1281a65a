// The VGA: input status with the frame's timing, and the DAC.
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"

namespace {

using pc::Machine;
using pc::MachineConfig;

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

TEST(VgaTest, ThePixelMaskAndsEachPixelBeforeItsColourIsLookedUp) {
    Machine m(MachineConfig{});
    struct Keep : pc::FrameSink {
        void Frame(const pc::FrameSnapshot& frame) override { frames.push_back(frame); }
        std::vector<pc::FrameSnapshot> frames;
    } scanned;
    m.AddFrameSink(&scanned);
    m.BiosServices().SetVideoMode(0x13);
    EXPECT_EQ(m.In8(0x3C6), 0xFF) << "the mode set leaves every bit open";
    uint8_t* screen = m.Mem().Segment(0xA000);
    screen[0] = 0xFF;
    screen[1] = 0x3C;
    screen[63999] = 0x81;
    auto scanOut = [&] {
        m.CaptureAt(m.Now() + pc::kMicrosecond);
        m.Spend(2 * pc::kMicrosecond);
        return scanned.frames.back();
    };
    m.Out8(0x3C6, 0x0F);
    EXPECT_EQ(m.In8(0x3C6), 0x0F);
    const pc::FrameSnapshot masked = scanOut();
    EXPECT_EQ(masked.pixels[0], 0x0F);
    EXPECT_EQ(masked.pixels[1], 0x0C);
    EXPECT_EQ(masked.pixels[63999], 0x01);
    EXPECT_EQ(masked.dac, m.VgaDevice().Dac()) << "the colours are the DAC's own";
    EXPECT_EQ(screen[1], 0x3C) << "the frame buffer keeps its bytes";
    m.Out8(0x3C6, 0xFF);
    EXPECT_EQ(scanOut().pixels[1], 0x3C);
}

}  // namespace
