#include "base/dos.h"

#include "platform/pc.h"

uint16_t DosLargestBlock() {
    // Asked for 65,535 paragraphs, DOS refuses and reports the largest block it has.
    const pc::DosMemoryResult r = pc::DosAllocate(0xFFFF);
    if (r.error == 0) {
        pc::DosRelease(r.segment);
        return 0xFFFF;
    }
    return r.largest;
}

bool DosAlloc(uint16_t& segment, uint16_t paragraphs) {
    const pc::DosMemoryResult r = pc::DosAllocate(paragraphs);
    if (r.error != 0) return false;
    segment = r.segment;
    return true;
}

void DosFree(uint16_t segment) {
    pc::DosRelease(segment);
}
