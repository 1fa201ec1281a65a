#pragma once
// The emulated PC as the show's own code uses it: the services of DOS and the BIOS, the ports,
// the vectors and the memory of the one machine the program runs on. Each call goes to the
// current machine (SetCurrentMachine); the program never sees the machine object itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cpu.h"
#include "platform/machine.h"

namespace pc {

Machine& CurrentMachine();
void SetCurrentMachine(Machine* machine);

// Memory: a pointer to the first byte of a segment; 16-bit offsets from it stay inside the
// address space.
inline uint8_t* Seg(uint16_t segment) { return CurrentMachine().Mem().Segment(segment); }
inline constexpr uint16_t kVgaSegment = layout::kVgaSeg;

// The processor's port instructions and interrupt flag.
inline uint8_t In8(uint16_t port) { return CurrentMachine().In8(port); }
inline void Out8(uint16_t port, uint8_t value) { CurrentMachine().Out8(port, value); }
inline uint16_t In16(uint16_t port) { return CurrentMachine().In16(port); }
inline void Out16(uint16_t port, uint16_t value) { CurrentMachine().Out16(port, value); }
// REP OUTSB: `count` bytes from memory to one port.
inline void OutString(uint16_t port, const uint8_t* bytes, size_t count) {
    CurrentMachine().OutString(port, bytes, count);
}
inline void Cli() { CurrentMachine().Cli(); }
inline void Sti() { CurrentMachine().Sti(); }

// The program read its tick counter; a loop that does nothing else is a busy wait.
inline void NoteCounterRead() { CurrentMachine().NoteCounterRead(); }

// Interrupt vectors (DOS functions 35h and 25h) and the program's own handlers.
inline FarPtr GetIntVec(uint8_t vector) {
    CurrentMachine().ChargeService();
    return CurrentMachine().GetVector(vector);
}
inline void SetIntVec(uint8_t vector, FarPtr handler) {
    CurrentMachine().SetVector(vector, handler);
}
inline FarPtr HandlerAddress(void (*handler)()) {
    return CurrentMachine().DefineHandler(handler);
}
inline FarPtr ProgramData(uint16_t bytes) { return CurrentMachine().AllocateProgramData(bytes); }

// DOS memory (functions 48h and 49h).
inline DosMemory::Result DosAllocate(uint16_t paragraphs) {
    return CurrentMachine().DosAllocate(paragraphs);
}
inline uint16_t DosRelease(uint16_t segment) { return CurrentMachine().DosRelease(segment); }

// DOS files (functions 3Dh, 42h, 3Fh, 3Eh). Results carry the DOS error number.
DosFiles::Result FileOpen(const std::string& name);
DosFiles::Result FileSize(uint16_t handle);
DosFiles::Result FileSeek(uint16_t handle, uint32_t position);
DosFiles::Result FileRead(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count);
uint16_t FileClose(uint16_t handle);

// The text console.
void ClrScr();
void GotoXY(int column, int row);
void Write(std::string_view text);
void Write(char ch);
void WriteUnsigned(uint32_t value);
void WriteLn(std::string_view text = {});

// The environment, the command line and the clock of DOS.
inline std::string GetEnv(const std::string& name) {
    CurrentMachine().ChargeService();
    return CurrentMachine().GetEnv(name);
}
inline std::string ParamStr(int index) { return CurrentMachine().ParamStr(index); }
inline TimeOfDay GetTime() { return CurrentMachine().GetTimeOfDay(); }

// BIOS video mode set (INT 10h, AH = 0).
inline void SetVideoMode(uint8_t mode) { CurrentMachine().SetVideoMode(mode); }

// INT 2Fh and far calls into a driver.
inline void Int2F(Regs& regs) { CurrentMachine().Multiplex2F(regs); }
inline void CallFar(FarPtr target, Regs& regs) { CurrentMachine().CallFar(target, regs); }

// DOS end program (function 4Ch): does not return.
[[noreturn]] inline void Halt(int exitCode) { CurrentMachine().Exit(exitCode); }

// The program's own trace of its progress, recorded with the machine time.
inline void Log(std::string text) { CurrentMachine().Log(std::move(text)); }
// The machine time, for the trace's own events (nothing else of the program looks at it).
inline Time Now() { return CurrentMachine().Now(); }

}  // namespace pc
