#include "platform/dos_memory.h"

#include <algorithm>

namespace pc {

DosMemory::DosMemory(uint16_t firstSeg, uint16_t endSeg, std::optional<uint16_t> freeParagraphs) {
    const uint32_t total = uint32_t(endSeg - firstSeg);
    uint32_t free = total - 1;
    if (freeParagraphs && *freeParagraphs < free) free = *freeParagraphs;
    runs_.push_back({firstSeg, free, Run::Owner::kFree});
    const uint32_t used = free + 1;
    if (used + 1 < total) {
        runs_.push_back({uint16_t(firstSeg + used), total - used - 1, Run::Owner::kResident});
    }
}

DosMemoryResult DosMemory::Allocate(uint16_t paragraphs) {
    for (size_t i = 0; i < runs_.size(); ++i) {
        Run& run = runs_[i];
        if (run.owner != Run::Owner::kFree || run.paragraphs < paragraphs) continue;
        const uint32_t rest = run.paragraphs - paragraphs;
        run.owner = Run::Owner::kProgram;
        if (rest > 0) {
            // The remainder needs a header of its own; a remainder of exactly one paragraph
            // becomes an empty free block, as in DOS.
            run.paragraphs = paragraphs;
            runs_.insert(runs_.begin() + long(i) + 1,
                         Run{uint16_t(run.header + 1 + paragraphs), rest - 1, Run::Owner::kFree});
        }
        return {uint16_t(runs_[i].header + 1), 0, 0};
    }
    return {0, kDosErrorNoMemory, LargestFree()};
}

uint16_t DosMemory::Release(uint16_t segment) {
    for (Run& run : runs_) {
        if (uint16_t(run.header + 1) == segment && run.owner == Run::Owner::kProgram) {
            run.owner = Run::Owner::kFree;
            Merge();
            return 0;
        }
    }
    return kDosErrorBadBlock;
}

void DosMemory::Merge() {
    for (size_t i = 0; i + 1 < runs_.size();) {
        if (runs_[i].owner == Run::Owner::kFree && runs_[i + 1].owner == Run::Owner::kFree) {
            runs_[i].paragraphs += runs_[i + 1].paragraphs + 1;
            runs_.erase(runs_.begin() + long(i) + 1);
        } else {
            ++i;
        }
    }
}

std::vector<DosMemory::Block> DosMemory::HeldBlocks() const {
    std::vector<Block> held;
    for (const Run& run : runs_) {
        if (run.owner == Run::Owner::kProgram) {
            held.push_back({uint16_t(run.header + 1), uint16_t(run.paragraphs)});
        }
    }
    return held;
}

uint16_t DosMemory::LargestFree() const {
    uint32_t largest = 0;
    for (const Run& run : runs_) {
        if (run.owner == Run::Owner::kFree) largest = std::max(largest, run.paragraphs);
    }
    return uint16_t(std::min<uint32_t>(largest, 0xFFFF));
}

}  // namespace pc
