// The DOS memory arena: first fit, refusals that report the largest block, merging.
#include "platform/dos_memory.h"

#include <gtest/gtest.h>

namespace {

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

}  // namespace
