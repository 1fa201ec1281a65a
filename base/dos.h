#pragma once
// The DOS memory services as the show calls them: the largest free block, and blocks taken
// and given back by segment.
#include <cstdint>

// The largest free DOS block, in paragraphs.
uint16_t DosLargestBlock();
// Allocates a DOS block; false (and the segment left alone) when DOS refuses.
bool DosAlloc(uint16_t& segment, uint16_t paragraphs);
void DosFree(uint16_t segment);
