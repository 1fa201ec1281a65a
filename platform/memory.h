#pragma once
// The real-mode address space: 1 MB plus the 64 KB above it, so that any segment:offset with a
// 16-bit offset is inside the array.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/cpu.h"

namespace pc {

// What fresh DOS and XMS blocks hold: not zero, so that a reliance on unset memory would show.
inline constexpr uint8_t kFreshBlockFill = 0xA5;

class Memory {
  public:
    static constexpr uint32_t kSize = 0x110000;

    Memory() : bytes_(std::make_unique<uint8_t[]>(kSize)) { std::memset(bytes_.get(), 0, kSize); }

    uint8_t* Linear(uint32_t address) { return bytes_.get() + address; }
    const uint8_t* Linear(uint32_t address) const { return bytes_.get() + address; }
    uint8_t* Segment(uint16_t segment) { return Linear(uint32_t(segment) << 4); }

    uint8_t Read8(uint16_t seg, uint16_t off) const { return *Linear(LinearAddress(seg, off)); }
    void Write8(uint16_t seg, uint16_t off, uint8_t v) { *Linear(LinearAddress(seg, off)) = v; }
    // Words are little-endian; the second byte's offset wraps inside the segment.
    uint16_t Read16(uint16_t seg, uint16_t off) const {
        return uint16_t(Read8(seg, off) | (Read8(seg, uint16_t(off + 1)) << 8));
    }
    void Write16(uint16_t seg, uint16_t off, uint16_t v) {
        Write8(seg, off, uint8_t(v));
        Write8(seg, uint16_t(off + 1), uint8_t(v >> 8));
    }
    uint32_t Read32(uint16_t seg, uint16_t off) const {
        return Read16(seg, off) | (uint32_t(Read16(seg, uint16_t(off + 2))) << 16);
    }
    void Write32(uint16_t seg, uint16_t off, uint32_t v) {
        Write16(seg, off, uint16_t(v));
        Write16(seg, uint16_t(off + 2), uint16_t(v >> 16));
    }
    FarPtr ReadFar(uint16_t seg, uint16_t off) const {
        return FarPtr{Read16(seg, off), Read16(seg, uint16_t(off + 2))};
    }
    void WriteFar(uint16_t seg, uint16_t off, FarPtr p) {
        Write16(seg, off, p.offset);
        Write16(seg, uint16_t(off + 2), p.segment);
    }

  private:
    std::unique_ptr<uint8_t[]> bytes_;
};

// Where things live in the address space of the emulated PC.
namespace layout {
inline constexpr uint16_t kBiosDataSeg = 0x0040;
inline constexpr uint16_t kBiosVideoModeOffset = 0x0049;  // byte: the video mode set
inline constexpr uint16_t kBiosTickOffset = 0x006C;       // dword: timer ticks since midnight
inline constexpr uint16_t kDosCodeSeg = 0x0070;           // DOS and driver entry points
inline constexpr uint16_t kXmsDriverSeg = 0x0090;
inline constexpr uint16_t kProgramSeg = 0x0100;         // the program's PSP, code and data
inline constexpr uint16_t kProgramParagraphs = 0x1000;  // 64 KB of program image
inline constexpr uint16_t kArenaSeg = kProgramSeg + kProgramParagraphs;  // DOS memory arena
inline constexpr uint16_t kArenaEndSeg = 0xA000;  // conventional memory ends at the VGA
inline constexpr uint16_t kVgaSeg = 0xA000;
inline constexpr uint16_t kTextSeg = 0xB800;
inline constexpr uint16_t kBiosSeg = 0xF000;
}  // namespace layout

}  // namespace pc
