#pragma once
// The program entry: memory checks, the XMS report, the memory the show needs, the loading
// screen, the hooks, the sound start-up, the nine runs of the parts and the shutdown.

void ProgramEntry();
// Its three stages: steps 1..11 (up to the running clock), the nine runs (show/sequence.h),
// and the shutdown (which ends the program with exit code 0).
void StartUp();
[[noreturn]] void ShutDown();

void CheckBaseMemory();

// Which blocks the entry holds, back to none: part of the reset at program load.
void ResetEntryState();
