#pragma once
// The emulated PC as the show's own code uses it: the services of DOS and the BIOS, the ports,
// the vectors and the memory of the one machine the program runs on. Each call goes to the
// current machine (SetCurrentMachine); the program never sees the machine object itself.
//
// Declarations only: the machine behind these calls (platform/machine.h, with its devices, its
// clocks and their threads) is for the host and the tests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cpu.h"
#include "platform/dos_types.h"
#include "platform/time.h"

namespace pc {

class Machine;
Machine& CurrentMachine();
void SetCurrentMachine(Machine* machine);

// Memory: a pointer to the first byte of a segment; 16-bit offsets from it stay inside the
// address space.
uint8_t* Seg(uint16_t segment);
inline constexpr uint16_t kVgaSegment = 0xA000;
// Little-endian words and double words at segment:offset (the structures passed to drivers).
uint32_t Read32(uint16_t segment, uint16_t offset);
void Write16(uint16_t segment, uint16_t offset, uint16_t value);
void Write32(uint16_t segment, uint16_t offset, uint32_t value);

// The processor's port instructions and interrupt flag.
uint8_t In8(uint16_t port);
void Out8(uint16_t port, uint8_t value);
uint16_t In16(uint16_t port);
void Out16(uint16_t port, uint16_t value);
// REP OUTSB: `count` bytes from memory to one port.
void OutString(uint16_t port, const uint8_t* bytes, size_t count);
void Cli();
void Sti();

// The program read its tick counter; a loop that does nothing else is a busy wait.
void NoteCounterRead();

// Interrupt vectors (DOS functions 35h and 25h) and the program's own handlers.
FarPtr GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, FarPtr handler);
FarPtr HandlerAddress(void (*handler)());
// Bytes in the program's data segment, for the structures it passes to drivers by address.
FarPtr ProgramData(uint16_t bytes);

// DOS memory (functions 48h and 49h).
DosMemoryResult DosAllocate(uint16_t paragraphs);
uint16_t DosRelease(uint16_t segment);

// DOS files (functions 3Dh, 42h, 3Fh, 3Eh). Results carry the DOS error number.
DosFileResult FileOpen(const std::string& name);
DosFileResult FileSize(uint16_t handle);
DosFileResult FileSeek(uint16_t handle, uint32_t position);
DosFileResult FileRead(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count);
uint16_t FileClose(uint16_t handle);

// The text console.
void ClrScr();
void GotoXY(int column, int row);
void Write(std::string_view text);
void Write(char ch);
void WriteUnsigned(uint32_t value);
void WriteLn(std::string_view text = {});
// The cursor's column, from 1.
int WhereX();

// The environment, the command line and the clock of DOS.
std::string GetEnv(const std::string& name);
std::string ParamStr(int index);  // 1 = the first argument; "" when absent
TimeOfDay GetTime();

// BIOS video mode set (INT 10h, AH = 0), and the mode now set, as the BIOS data area holds it.
void SetVideoMode(uint8_t mode);
uint8_t GetVideoMode();

// INT 2Fh and far calls into a driver.
void Int2F(Regs& regs);
void CallFar(FarPtr target, Regs& regs);

// DOS end program (function 4Ch): does not return.
[[noreturn]] void Halt(int exitCode);

// The program's own trace of its progress, recorded with the machine time.
void Log(std::string text);
// The machine time, for the trace's own events (nothing else of the program looks at it).
Time Now();

}  // namespace pc
