#pragma once
// The program entry: memory checks, the XMS report, the memory the show needs, the loading
// screen, the hooks, the sound start-up, the nine runs of the parts and the shutdown.
#include <cstdint>

void ProgramEntry();
// Its three stages: steps 1..11 (up to the running clock), the nine runs, and the shutdown
// (which ends the program with exit code 0).
void StartUp();
void RunShowSequence();
[[noreturn]] void ShutDown();

void CheckBaseMemory();
// The largest free DOS block, in paragraphs.
uint16_t DosLargestBlock();
// Allocates a DOS block; false (and the segment left alone) when DOS refuses.
bool DosAlloc(uint16_t& segment, uint16_t paragraphs);
void DosFree(uint16_t segment);
