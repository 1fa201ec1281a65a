#pragma once
// The program's run-time error report, and the I/O check that follows every operation on the
// program file.
#include <cstdint>

// Ends the program with "Runtime error N: what." and exit code N, after the clean-up below.
// Without a description the usual one for N is given.
[[noreturn]] void RunTimeError(uint16_t code, const char* what = nullptr);

// Run-time error numbers of the program's own checks (file errors use the DOS numbers).
inline constexpr uint16_t kErrorDiskRead = 100;  // a read got fewer bytes than it needed
inline constexpr uint16_t kErrorBadData = 204;   // packed data that cannot be right
// After a file operation: a nonzero DOS error ends the program with its report.
inline void IoCheck(uint16_t dosError) {
    if (dosError != 0) RunTimeError(dosError);
}

// What the program holds and must give back when it ends early: hooks first, then the DOS
// blocks, then the XMS blocks, then text mode. Registered by the program entry.
using ExitProc = void (*)();
void SetExitProc(ExitProc proc);
