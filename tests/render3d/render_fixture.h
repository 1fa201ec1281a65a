#pragma once
// A fresh machine for each renderer test: the scene arrays live in its conventional memory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/machine.h"
#include "platform/pc.h"
#include "render3d/scene.h"
#include "render3d/transform.h"

namespace test {

class RenderTest : public ::testing::Test {
  protected:
    explicit RenderTest(pc::MachineConfig config = {})
        : machine_(std::make_unique<pc::Machine>(std::move(config))) {}
    void SetUp() override {
        pc::SetCurrentMachine(machine_.get());
        ResetRendererState();
        BuildSinTables();
    }
    void TearDown() override {
        MeshFree();
        pc::SetCurrentMachine(nullptr);
    }

    // One mesh node over all vertices, child of the root; the given counts allocated, every
    // array filled with a marker so that untouched entries show.
    void MeshScene(uint16_t vertices, uint16_t triangles, uint16_t sprites = 0) {
        viewOffsetZ = -256;
        rootNode.childCount = 1;
        rootNode.children[0] = 0;
        sceneNodes[0].kind = MeshNode;
        sceneNodes[0].vertexCount = vertices;
        triangleCount = triangles;
        ASSERT_TRUE(MeshAlloc(sprites, vertices, uint16_t(triangles + sprites)));
        for (const auto& block : machine_->DosMem().HeldBlocks()) {
            std::memset(pc::Seg(block.segment), kMarker, size_t(block.paragraphs) * 16);
        }
    }
    static constexpr uint8_t kMarker = 0x77;
    static constexpr int16_t kMarkerWord = 0x7777;

    std::unique_ptr<pc::Machine> machine_;
};

}  // namespace test
