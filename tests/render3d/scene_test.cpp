// The scene store: the eight arrays as blocks of conventional memory, and a refused block.
#include "render3d/scene.h"

#include <gtest/gtest.h>

#include "platform/pc.h"
#include "tests/render3d/render_fixture.h"

namespace {

using test::RenderTest;

// Each array is its own block of floor(bytes / 16) + 1 paragraphs, in the order of the store.
TEST_F(RenderTest, MeshAllocTakesEightBlocksSizedByTheCounts) {
    const auto before = machine_->DosMem().HeldBlocks().size();
    ASSERT_TRUE(MeshAlloc(16, 130, 272));
    EXPECT_EQ(meshVertexCount, 130);
    EXPECT_EQ(faceCount, 272);
    const auto held = machine_->DosMem().HeldBlocks();
    ASSERT_EQ(held.size(), before + 8);
    const uint16_t paragraphs[8] = {
        6 * 146 / 16 + 1,  // meshVertices: sprites + mesh vertices
        6 * 276 / 16 + 1,  // screenVertices: sprites + 2 x mesh vertices
        6 * 130 / 16 + 1,  // vertexNormals
        6 * 130 / 16 + 1,  // mapCoords
        6 * 272 / 16 + 1,  // meshFaces
        4 * 146 / 16 + 1,  // texCoords
        2 * 273 / 16 + 1,  // visibleFaces, 1-based
        2 * 273 / 16 + 1,  // faceKeys, 1-based
    };
    const void* arrays[8] = {meshVertices, screenVertices, vertexNormals, mapCoords,
                             meshFaces,    texCoords,      visibleFaces,  faceKeys};
    for (int i = 0; i < 8; ++i) {
        const auto& block = held[before + i];
        EXPECT_EQ(block.paragraphs, paragraphs[i]) << "array " << i;
        EXPECT_EQ(arrays[i], pc::Seg(block.segment)) << "array " << i;
    }
    EXPECT_EQ(triangleCount, 0) << "left to the part";

    MeshFree();
    EXPECT_EQ(machine_->DosMem().HeldBlocks().size(), before);
    EXPECT_EQ(meshVertices, nullptr);
}

class ShortMemoryTest : public RenderTest {
  protected:
    // Room for the first three arrays of MeshAlloc(16, 130, 272) with their arena headers,
    // and 30 paragraphs more: the fourth (49 paragraphs) is refused.
    static pc::MachineConfig Config() {
        pc::MachineConfig config;
        config.freeParagraphs = uint16_t((55 + 1) + (104 + 1) + (49 + 1) + 30);
        return config;
    }
    ShortMemoryTest() : RenderTest(Config()) {}
};

TEST_F(ShortMemoryTest, ARefusedArrayGivesBackWhatWasObtained) {
    const uint16_t largest = machine_->DosMem().LargestFree();
    const auto before = machine_->DosMem().HeldBlocks().size();
    EXPECT_FALSE(MeshAlloc(16, 130, 272));
    EXPECT_EQ(machine_->DosMem().HeldBlocks().size(), before);
    EXPECT_EQ(machine_->DosMem().LargestFree(), largest);
    EXPECT_EQ(meshVertices, nullptr);
    EXPECT_EQ(faceKeys, nullptr);
    MeshFree();  // nothing held: nothing to release
    EXPECT_EQ(machine_->DosMem().LargestFree(), largest);
    // A smaller scene still fits.
    EXPECT_TRUE(MeshAlloc(0, 4, 4));
}

}  // namespace
