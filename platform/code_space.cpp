#include "platform/code_space.h"

#include "platform/memory.h"

namespace pc {

void CodeSpace::Place(FarPtr where, CodeFn fn, void* context) {
    entries_.push_back({LinearAddress(where), fn, context, nullptr});
}

FarPtr CodeSpace::Define(uint16_t segment, CodeFn fn, void* context) {
    // The program's data lies below its code; other segments hold code from 100h on.
    const uint16_t first = segment == layout::kProgramSeg ? 0x8000 : 0x0100;
    uint16_t& next = nextOffset_.try_emplace(segment, first).first->second;
    const FarPtr where{next, segment};
    next = uint16_t(next + 16);
    Place(where, fn, context);
    return where;
}

FarPtr CodeSpace::DefineHandler(void (*handler)()) {
    const FarPtr where = Define(
        layout::kProgramSeg, [](Regs&, void*) {}, nullptr);
    entries_.back().handler = handler;
    return where;
}

const CodeSpace::Entry* CodeSpace::Find(FarPtr where) const {
    const uint32_t linear = LinearAddress(where);
    for (const Entry& entry : entries_) {
        if (entry.linear == linear) return &entry;
    }
    return nullptr;
}

}  // namespace pc
