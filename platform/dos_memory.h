#pragma once
// The DOS memory arena: blocks counted in paragraphs, each preceded by its one-paragraph arena
// header, handed out first fit from the lowest address as DOS does by default.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/dos_types.h"

namespace pc {

inline constexpr uint16_t kDosErrorArenaTrashed = 7;
inline constexpr uint16_t kDosErrorNoMemory = 8;
inline constexpr uint16_t kDosErrorBadBlock = 9;

class DosMemory {
  public:
    // The arena spans [firstSeg, endSeg). freeParagraphs, when given, limits the largest
    // block a program can get at start (the rest is held by resident software at the top).
    DosMemory(uint16_t firstSeg, uint16_t endSeg, std::optional<uint16_t> freeParagraphs);

    DosMemoryResult Allocate(uint16_t paragraphs);
    uint16_t Release(uint16_t segment);  // 0 or the DOS error number

    struct Block {
        uint16_t segment;
        uint16_t paragraphs;
    };
    // The blocks the program holds, lowest address first.
    std::vector<Block> HeldBlocks() const;
    uint16_t LargestFree() const;

  private:
    struct Run {
        uint16_t header;      // segment of the arena header; the block starts one above
        uint32_t paragraphs;  // size of the block after its header
        enum class Owner { kFree, kProgram, kResident } owner;
    };
    void Merge();
    std::vector<Run> runs_;
};

}  // namespace pc
