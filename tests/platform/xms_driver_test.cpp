// The XMS driver: free memory, allocation and the checks of a move.
#include "platform/xms_driver.h"

#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/memory.h"

namespace {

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
