#include "platform/pc.h"

#include <stdexcept>

#include "platform/machine.h"

namespace pc {

namespace {
Machine* current = nullptr;
}

Machine& CurrentMachine() {
    if (!current) throw std::logic_error("no machine is running the program");
    return *current;
}

void SetCurrentMachine(Machine* machine) {
    current = machine;
}

uint8_t* Seg(uint16_t segment) {
    return CurrentMachine().Mem().Segment(segment);
}
uint32_t Read32(uint16_t segment, uint16_t offset) {
    return CurrentMachine().Mem().Read32(segment, offset);
}
void Write16(uint16_t segment, uint16_t offset, uint16_t value) {
    CurrentMachine().Mem().Write16(segment, offset, value);
}
void Write32(uint16_t segment, uint16_t offset, uint32_t value) {
    CurrentMachine().Mem().Write32(segment, offset, value);
}

uint8_t In8(uint16_t port) {
    return CurrentMachine().In8(port);
}
void Out8(uint16_t port, uint8_t value) {
    CurrentMachine().Out8(port, value);
}
uint16_t In16(uint16_t port) {
    return CurrentMachine().In16(port);
}
void Out16(uint16_t port, uint16_t value) {
    CurrentMachine().Out16(port, value);
}
void OutString(uint16_t port, const uint8_t* bytes, size_t count) {
    CurrentMachine().OutString(port, bytes, count);
}
void Cli() {
    CurrentMachine().Cli();
}
void Sti() {
    CurrentMachine().Sti();
}
void NoteCounterRead() {
    CurrentMachine().NoteCounterRead();
}

FarPtr GetIntVec(uint8_t vector) {
    return CurrentMachine().DosServices().GetVector(vector);
}
void SetIntVec(uint8_t vector, FarPtr handler) {
    CurrentMachine().DosServices().SetVector(vector, handler);
}
FarPtr HandlerAddress(void (*handler)()) {
    return CurrentMachine().DefineHandler(handler);
}
FarPtr ProgramData(uint16_t bytes) {
    return CurrentMachine().AllocateProgramData(bytes);
}

DosMemoryResult DosAllocate(uint16_t paragraphs) {
    return CurrentMachine().DosServices().Allocate(paragraphs);
}
uint16_t DosRelease(uint16_t segment) {
    return CurrentMachine().DosServices().Release(segment);
}

DosFileResult FileOpen(const std::string& name) {
    return CurrentMachine().DosServices().Open(name);
}
DosFileResult FileSize(uint16_t handle) {
    return CurrentMachine().DosServices().Size(handle);
}
DosFileResult FileSeek(uint16_t handle, uint32_t position) {
    return CurrentMachine().DosServices().Seek(handle, position);
}
DosFileResult FileRead(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
    return CurrentMachine().DosServices().Read(handle, segment, offset, count);
}
uint16_t FileClose(uint16_t handle) {
    return CurrentMachine().DosServices().Close(handle);
}

void ClrScr() {
    CurrentMachine().DosServices().ClrScr();
}
void GotoXY(int column, int row) {
    CurrentMachine().DosServices().GotoXY(column, row);
}
void Write(std::string_view text) {
    CurrentMachine().DosServices().Write(text);
}
void Write(char ch) {
    CurrentMachine().DosServices().Write(ch);
}
void WriteUnsigned(uint32_t value) {
    CurrentMachine().DosServices().WriteUnsigned(value);
}
void WriteLn(std::string_view text) {
    CurrentMachine().DosServices().WriteLn(text);
}
int WhereX() {
    return CurrentMachine().Con().CursorColumn();
}

std::string GetEnv(const std::string& name) {
    return CurrentMachine().DosServices().GetEnv(name);
}
std::string ParamStr(int index) {
    return CurrentMachine().DosServices().ParamStr(index);
}
TimeOfDay GetTime() {
    return CurrentMachine().DosServices().GetTime();
}

void SetVideoMode(uint8_t mode) {
    CurrentMachine().BiosServices().SetVideoMode(mode);
}
uint8_t GetVideoMode() {
    return CurrentMachine().BiosServices().VideoMode();
}

void Int2F(Regs& regs) {
    CurrentMachine().DosServices().Multiplex(regs);
}
void CallFar(FarPtr target, Regs& regs) {
    CurrentMachine().CallFar(target, regs);
}

void Halt(int exitCode) {
    CurrentMachine().DosServices().Exit(exitCode);
}

void Log(std::string text) {
    CurrentMachine().Log(std::move(text));
}

Time Now() {
    return CurrentMachine().Now();
}

}  // namespace pc
