#pragma once
// Native code at real-mode addresses: the BIOS's and the drivers' entry points and the
// program's interrupt handlers, found by the address a vector or a far call leads to.
#include <cstdint>
#include <map>
#include <vector>

#include "platform/cpu.h"

namespace pc {

class CodeSpace {
  public:
    struct Entry {
        uint32_t linear;
        CodeFn fn;
        void* context;
        void (*handler)();  // a program's handler, called with no arguments, or null
    };

    // Code at a fixed address (the BIOS's handlers).
    void Place(FarPtr where, CodeFn fn, void* context);
    // Code at the next free address of `segment`, 16 bytes apart.
    FarPtr Define(uint16_t segment, CodeFn fn, void* context);
    // A handler of the program, placed in the program's code.
    FarPtr DefineHandler(void (*handler)());
    // The code at `where`, or null where there is none.
    const Entry* Find(FarPtr where) const;

  private:
    std::vector<Entry> entries_;
    std::map<uint16_t, uint16_t> nextOffset_;
};

}  // namespace pc
