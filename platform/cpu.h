#pragma once
// What the show's code sees of the 386: far pointers and the register set that the DOS, BIOS
// and XMS interfaces pass their arguments in.
#include <cstdint>

namespace pc {

// A real-mode far pointer as it is stored in the interrupt vector table: offset, then segment.
struct FarPtr {
    uint16_t offset = 0;
    uint16_t segment = 0;
    friend bool operator==(FarPtr, FarPtr) = default;
};

inline constexpr uint32_t LinearAddress(uint16_t segment, uint16_t offset) {
    return (uint32_t(segment) << 4) + offset;
}
inline constexpr uint32_t LinearAddress(FarPtr p) {
    return LinearAddress(p.segment, p.offset);
}

// The 16-bit register set of a service call. The 8-bit halves are read and written through
// the accessors so that AH and AL stay one AX, as on the processor.
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
    bool carry = false;

    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t al() const { return uint8_t(ax); }
    uint8_t bl() const { return uint8_t(bx); }
    void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
    void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
    void set_bl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
};

// Native code placed at a real-mode address: an interrupt handler or a far-call entry point.
using CodeFn = void (*)(Regs& regs, void* context);

}  // namespace pc
