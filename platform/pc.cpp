#include "platform/pc.h"

namespace pc {

namespace {
Machine* current = nullptr;
}

Machine& CurrentMachine() {
    if (!current) throw std::logic_error("no machine is running the program");
    return *current;
}

void SetCurrentMachine(Machine* machine) { current = machine; }

DosFiles::Result FileOpen(const std::string& name) {
    CurrentMachine().ChargeService();
    return CurrentMachine().Files().Open(name);
}

DosFiles::Result FileSize(uint16_t handle) {
    CurrentMachine().ChargeService();
    return CurrentMachine().Files().Size(handle);
}

DosFiles::Result FileSeek(uint16_t handle, uint32_t position) {
    CurrentMachine().ChargeService();
    return CurrentMachine().Files().Seek(handle, position);
}

DosFiles::Result FileRead(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
    Machine& m = CurrentMachine();
    m.ChargeService();
    const DosFiles::Result r = m.Files().Read(handle, segment, offset, count);
    m.ChargeFileBytes(r.value);
    return r;
}

uint16_t FileClose(uint16_t handle) {
    CurrentMachine().ChargeService();
    return CurrentMachine().Files().Close(handle);
}

void ClrScr() {
    CurrentMachine().ChargeService();
    CurrentMachine().Con().Clear();
}

void GotoXY(int column, int row) {
    CurrentMachine().ChargeService();
    CurrentMachine().Con().GotoXY(column, row);
}

void Write(std::string_view text) {
    CurrentMachine().ChargeService();
    CurrentMachine().Con().Write(text);
}

void Write(char ch) {
    CurrentMachine().ChargeService();
    CurrentMachine().Con().Write(ch);
}

void WriteUnsigned(uint32_t value) {
    CurrentMachine().ChargeService();
    CurrentMachine().Con().WriteUnsigned(value);
}

void WriteLn(std::string_view text) {
    CurrentMachine().ChargeService();
    CurrentMachine().Con().WriteLine(text);
}

}  // namespace pc
