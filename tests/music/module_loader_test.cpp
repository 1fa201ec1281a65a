// The module loader: the player's variables, the pattern block and the card memory it fills.
#include "music/module_loader.h"

#include "tests/music/music_fixture.h"

namespace {

using tools::Module;

class ModuleLoaderTest : public test::MusicTest {
  protected:
    // The paragraphs of the DOS block at a segment, or 0 when none is held there.
    uint16_t BlockParagraphs(uint16_t segment) {
        for (const pc::DosMemory::Block& b : machine().DosMem().HeldBlocks()) {
            if (b.segment == segment) return b.paragraphs;
        }
        return 0;
    }
    bool LoadBytes(const std::vector<uint8_t>& bytes) {
        const uint16_t seg = ModuleBuffer(bytes);
        GusReset();
        const bool loaded = LoadModule(seg);
        DosFree(seg);
        return loaded;
    }
};

TEST_F(ModuleLoaderTest, HeaderRecordsAndPatternsReachThePlayer) {
    Module m;
    m.songLength = 5;
    m.orders = {3, 1, 4, 1, 5};
    m.channelCount = 4;
    m.patterns.assign(11, tools::EmptyPattern(4));
    for (int p = 0; p < 11; ++p) m.Cell(p, p, p % 4) = {uint8_t(p + 1), 2, 0xC, uint8_t(p)};
    m.Sample(1).data = {1, 2, 3};
    m.Sample(1).volume = 33;
    m.Sample(2).volume = 99;  // above the card's 64 levels
    m.Sample(32).start = 0x12345;
    m.Sample(32).volume = 7;
    tools::LayOutSamples(m);
    ASSERT_TRUE(LoadBytes(tools::SerializeModule(m)));

    EXPECT_EQ(songLength, 5);
    EXPECT_EQ(orderTable[0], 3);
    EXPECT_EQ(orderTable[4], 5);
    EXPECT_EQ(channelCount, 4);
    EXPECT_EQ(patternCount, 11);
    EXPECT_EQ(patternSize, 1024);
    EXPECT_EQ(BlockParagraphs(patternSeg), 705) << "11 x 1,024 div 16 + 1";
    EXPECT_EQ(std::memcmp(pc::Seg(patternSeg), &tools::SerializeModule(m)[648], 11 * 1024), 0);
    EXPECT_EQ(sampleTable[1].start, 100u);
    EXPECT_EQ(sampleTable[1].length, 3);
    EXPECT_EQ(sampleTable[1].last, 102u);
    EXPECT_EQ(sampleTable[32].start, 0x12345u) << "the 32nd record is copied too";
    EXPECT_EQ(sampleVolume[1], 33);
    EXPECT_EQ(sampleVolume[2], 64);
    // The transfer block is gone: only the pattern block is held.
    EXPECT_EQ(machine().DosMem().HeldBlocks().size(), 1u);
}

TEST_F(ModuleLoaderTest, SamplesLandInCardMemoryWithZerosBehindThem) {
    Module m;
    m.patterns.assign(1, tools::EmptyPattern(4));
    m.Sample(1).data = {10, 20, 30, 40};
    m.Sample(2).data = {};    // empty
    m.Sample(3).data = {55};  // one byte
    m.Sample(4).data = {-1, -2};
    tools::LayOutSamples(m);
    // Spread out so that each zero run can be seen on its own.
    m.Sample(1).start = 1000;
    m.Sample(2).start = 2000;
    m.Sample(3).start = 3000;
    m.Sample(4).start = 4000;
    for (int n = 5; n <= 31; ++n) m.Sample(n).start = 0x80000 + 200 * uint32_t(n);
    std::fill(gus().memory.begin(), gus().memory.end(), 0xAA);
    ASSERT_TRUE(LoadBytes(tools::SerializeModule(m)));
    const std::vector<uint8_t>& card = gus().memory;

    for (uint32_t a = 0; a <= 100; ++a) ASSERT_EQ(card[a], 0) << a;
    EXPECT_EQ(card[101], 0xAA);
    // Sample 1: bytes 0..length-2, the last byte stored as 0, 102 zeros behind it.
    EXPECT_EQ(card[999], 0xAA);
    EXPECT_EQ(card[1000], 10);
    EXPECT_EQ(card[1002], 30);
    for (uint32_t a = 1003; a <= 1003 + 102; ++a) ASSERT_EQ(card[a], 0) << a;
    EXPECT_EQ(card[1003 + 103], 0xAA) << "exactly 103 zeroed addresses";
    // The empty sample zeroes start - 1 .. start + 101.
    EXPECT_EQ(card[1998], 0xAA);
    for (uint32_t a = 1999; a <= 2101; ++a) ASSERT_EQ(card[a], 0) << a;
    EXPECT_EQ(card[2102], 0xAA);
    // A one-byte sample is a single zero at its start.
    EXPECT_EQ(card[2999], 0xAA);
    for (uint32_t a = 3000; a <= 3102; ++a) ASSERT_EQ(card[a], 0) << a;
    EXPECT_EQ(card[3103], 0xAA);
    // Each sample's data follows the previous one's in the module.
    EXPECT_EQ(card[4000], 0xFF);
    EXPECT_EQ(card[4001], 0);
}

TEST_F(ModuleLoaderTest, ModulesPastTheirLimitsStayInsideBufferTablesAndCard) {
    // 255 patterns of 4 channels: 261,120 bytes, far past the 64 KB buffer and a 16-bit
    // product. Only the 63 whole patterns inside the buffer are kept.
    std::vector<uint8_t> bytes(65536, 0x11);
    std::fill(bytes.begin(), bytes.begin() + 648, 0);
    bytes[0] = 200;  // song length past the order table
    bytes[134] = 4;
    bytes[135] = 255;
    ASSERT_TRUE(LoadBytes(bytes));
    EXPECT_EQ(songLength, 128);
    EXPECT_EQ(patternsHeld, 63);
    EXPECT_EQ(BlockParagraphs(patternSeg), 63 * 1024 / 16 + 1);
    DosFree(patternSeg);

    // A sample larger than the transfer block, one that runs out of card memory, and one
    // whose data lies past the buffer's end.
    Module m;
    m.Sample(1).data.assign(64888 - 8, 7);
    m.Sample(2).data = {1, 2, 3, 4, 5, 6, 7, 8};
    m.Sample(3).data.clear();
    tools::LayOutSamples(m);
    m.Sample(2).start = (1u << 20) - 4;
    std::vector<uint8_t> big = tools::SerializeModule(m);
    ASSERT_EQ(big.size(), 65536u);
    // Sample 3 claims 500 bytes that are not in the buffer.
    big[136 + 2 * 16 + 4] = 0xF4;
    big[136 + 2 * 16 + 5] = 0x01;
    big[136 + 2 * 16 + 0] = 0x00;
    big[136 + 2 * 16 + 1] = 0x00;
    big[136 + 2 * 16 + 2] = 0x08;  // start 80000h
    std::fill(gus().memory.begin(), gus().memory.end(), 0xAA);
    ASSERT_TRUE(LoadBytes(big));
    EXPECT_EQ(gus().memory[100], 7);
    EXPECT_EQ(gus().memory[100 + 64000], 7) << "the sample's bytes past the first 64,000";
    EXPECT_EQ(gus().memory[100 + 64879], 0) << "its last byte";
    EXPECT_EQ(gus().memory[(1u << 20) - 1], 4);
    EXPECT_EQ(gus().pokesOutside, 0u) << "nothing is written beyond card memory";
    EXPECT_EQ(gus().memory[0x80000], 0) << "bytes past the buffer read as zeros";
    EXPECT_EQ(gus().memory[0x80000 + 498], 0);
}

struct Refusal {
    const char* name;
    uint16_t freeParagraphs;  // what is left after the 4,096-paragraph module buffer
};

class ModuleLoaderRefusalTest : public test::MusicTest,
                                public ::testing::WithParamInterface<Refusal> {
  protected:
    static pc::MachineConfig Config() {
        pc::MachineConfig config;
        config.freeParagraphs = uint16_t(4097 + GetParam().freeParagraphs);
        return config;
    }
    ModuleLoaderRefusalTest() : MusicTest(Config()) {}
};

TEST_P(ModuleLoaderRefusalTest, ARefusedBlockLeavesNothingHeld) {
    Module m;
    m.patterns.assign(11, tools::EmptyPattern(4));
    m.Sample(1).data = {1, 2, 3};
    tools::LayOutSamples(m);
    const uint16_t seg = ModuleBuffer(tools::SerializeModule(m));
    GusReset();
    EXPECT_FALSE(LoadModule(seg));
    EXPECT_EQ(patternSeg, 0);
    EXPECT_EQ(machine().DosMem().HeldBlocks().size(), 1u) << "only the module buffer";
}

INSTANTIATE_TEST_SUITE_P(Blocks, ModuleLoaderRefusalTest,
                         ::testing::Values(Refusal{"patterns", 700},
                                           Refusal{"transfer", 706 + 3000}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
