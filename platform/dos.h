#pragma once
// DOS as the program calls it: memory blocks, files, interrupt vectors, the text console, the
// time of day, the environment and the command line, the end of the program, and the DOS
// multiplex interrupt through which the XMS driver is found. Every call is a service call of
// the program and costs service time (Enter); reading the command line is not a call, and the
// end of the program leaves before any time passes.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cpu.h"
#include "platform/dos_files.h"
#include "platform/dos_memory.h"
#include "platform/dos_types.h"
#include "platform/xms_driver.h"

namespace pc {

class Machine;
struct MachineConfig;

class Dos {
  public:
    Dos(Machine& machine, const MachineConfig& config);

    DosMemory& Memory() { return memory_; }
    DosFiles& Files() { return files_; }
    XmsDriver& Xms() { return xms_; }
    const XmsDriver& Xms() const { return xms_; }
    const DosMemory& Memory() const { return memory_; }

    // Functions 48h and 49h.
    DosMemoryResult Allocate(uint16_t paragraphs);
    uint16_t Release(uint16_t segment);
    // Functions 35h and 25h.
    FarPtr GetVector(uint8_t vector);
    void SetVector(uint8_t vector, FarPtr handler);
    // Functions 3Dh (for reading), 42h (from the start), 3Fh, 3Eh; the size is a seek to the
    // end. A read also costs the disk's time for its bytes.
    DosFileResult Open(const std::string& name);
    DosFileResult Size(uint16_t handle);
    DosFileResult Seek(uint16_t handle, uint32_t position);
    DosFileResult Read(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count);
    uint16_t Close(uint16_t handle);
    // The text console, as the program writes to it.
    void ClrScr();
    void GotoXY(int column, int row);
    void Write(std::string_view text);
    void Write(char ch);
    void WriteUnsigned(uint32_t value);
    void WriteLn(std::string_view text);
    // Function 2Ch: the time of day at machine time 0 plus the machine time, or the host's
    // local time for a machine in real time from its start and without a set clock.
    TimeOfDay GetTime();
    std::string GetEnv(const std::string& name);
    // The program's arguments, as it finds them in its PSP: 1 = the first; "" when absent.
    std::string ParamStr(int index) const;
    // Function 4Ch: does not return.
    [[noreturn]] void Exit(int code);
    // INT 2Fh: the XMS driver's installation check (AX = 4300h) and entry point (4310h).
    void Multiplex(Regs& regs);

    // The vectors of DOS and the XMS driver's entry, placed in the machine's code.
    void Install();

  private:
    void Enter();
    // The XMS driver's entry point: a far call with the function in AH.
    static void XmsEntry(Regs& regs, void* dos);

    Machine& machine_;
    DosMemory memory_;
    DosFiles files_;
    XmsDriver xms_;
    FarPtr xmsEntry_{};
    TimeOfDay clockStart_;
    bool hostTime_;
    uint8_t blockFill_;  // what fresh blocks hold
    std::map<std::string, std::string> environment_;
    std::vector<std::string> arguments_;
};

}  // namespace pc
