#pragma once
// An XMS 3.0 driver: found through INT 2Fh (AX = 4300h, 4310h), called far with the function
// number in AH. Implements functions 00h (version), 08h (free memory), 09h (allocate),
// 0Ah (free) and 0Bh (move, through the extended memory move structure at DS:SI). Extended
// memory is allocated first fit in whole KB; another resident program may hold a block in the
// middle of it, so that the largest free block is smaller than the total free.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/cpu.h"
#include "platform/memory.h"

namespace pc {

struct XmsConfig {
    bool present = true;
    uint16_t version = 0x0300;
    uint32_t totalKb = 16384;
    uint32_t residentKb = 0;  // held by other software, in the middle of extended memory
    uint8_t blockFill = kFreshBlockFill;  // what fresh blocks hold
};

// XMS error codes (returned in BL with AX = 0).
inline constexpr uint8_t kXmsNotImplemented = 0x80;
inline constexpr uint8_t kXmsOutOfMemory = 0xA0;
inline constexpr uint8_t kXmsOutOfHandles = 0xA1;
inline constexpr uint8_t kXmsBadHandle = 0xA2;
inline constexpr uint8_t kXmsBadSourceHandle = 0xA3;
inline constexpr uint8_t kXmsBadSourceOffset = 0xA4;
inline constexpr uint8_t kXmsBadDestHandle = 0xA5;
inline constexpr uint8_t kXmsBadDestOffset = 0xA6;
inline constexpr uint8_t kXmsBadLength = 0xA7;

class XmsDriver {
  public:
    XmsDriver(const XmsConfig& config, Memory& memory);

    bool Present() const { return config_.present; }
    // The driver's entry point: every call comes here.
    void Call(Regs& regs);

    struct Block {
        uint16_t handle;
        uint32_t kb;
    };
    std::vector<Block> HeldBlocks() const;  // the blocks programs hold, by handle
    // Direct access for tests and benchmarks.
    uint8_t* BlockData(uint16_t handle);

  private:
    struct Extent {
        uint16_t handle;  // 0 = free
        uint32_t startKb, kb;
        bool resident;
    };
    void QueryFree(Regs& regs) const;
    void Allocate(Regs& regs);
    void Release(Regs& regs);
    void Move(Regs& regs);
    Extent* Find(uint16_t handle);
    const Extent* Find(uint16_t handle) const;
    static void Fail(Regs& regs, uint8_t code);

    XmsConfig config_;
    Memory& memory_;
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], Free> storage_;
    std::vector<Extent> extents_;  // in address order, covering all of extended memory
    uint16_t nextHandle_ = 1;
};

}  // namespace pc
