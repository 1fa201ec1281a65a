#pragma once
// A bare machine for the 2D steps: the show's state at its start values, the five buffers and
// auxSeg at fixed segments, and helpers to fill and read them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "base/globals.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "show/reset.h"

namespace test {

class BareMachine : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::SetCurrentMachine(&machine_);
        ResetShowState();
        for (int i = 0; i < 5; ++i) bufSeg[i] = uint16_t(0x2000 + 0x1000 * i);
        auxSeg = 0x7000;
    }
    void TearDown() override { pc::SetCurrentMachine(nullptr); }

    static uint8_t* Buf(int i) { return pc::Seg(bufSeg[i]); }
    static uint8_t* Screen() { return pc::Seg(kScreenSeg); }
    static uint8_t* Aux() { return pc::Seg(auxSeg); }
    // A whole 64 KB segment as a vector, for comparisons.
    static std::vector<uint8_t> Copy(uint16_t segment) {
        const uint8_t* p = pc::Seg(segment);
        return std::vector<uint8_t>(p, p + 65536);
    }
    void FillRandom(uint16_t segment, uint8_t mask = 0xFF) {
        uint8_t* p = pc::Seg(segment);
        for (int i = 0; i < 65536; ++i) p[i] = uint8_t(random_() & mask);
    }

    std::mt19937 random_{12345};

  private:
    pc::Machine machine_{pc::MachineConfig{}};
};

}  // namespace test
