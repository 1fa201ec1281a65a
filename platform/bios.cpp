#include "platform/bios.h"

#include <cstring>

#include "platform/machine.h"

namespace pc {

namespace {

// Where the BIOS keeps its handlers, as on the IBM PC.
constexpr FarPtr kTimerEntry{0xFEA5, layout::kBiosSeg};
constexpr FarPtr kKeyboardEntry{0xE987, layout::kBiosSeg};
constexpr FarPtr kIretEntry{0xFF53, layout::kBiosSeg};
constexpr FarPtr kVideoEntry{0xF065, layout::kBiosSeg};

constexpr uint16_t kMidnightFlagOffset = 0x70;
constexpr uint32_t kTicksPerDay = 0x1800B0;

// Timer ticks of the BIOS clock since midnight: 1,193,182 / 65,536 per second.
uint32_t TicksFor(const TimeOfDay& t) {
    const double seconds = t.hours * 3600.0 + t.minutes * 60.0 + t.seconds + t.hundredths / 100.0;
    return uint32_t(seconds * 1193182.0 / 65536.0);
}

void Iret(Regs&, void*) {}

}  // namespace

void Bios::Install(const TimeOfDay& start) {
    Memory& memory = machine_.Mem();
    CodeSpace& code = machine_.Code();
    for (int v = 0; v < 256; ++v) memory.WriteFar(0, uint16_t(4 * v), kIretEntry);
    code.Place(kIretEntry, &Iret, nullptr);
    code.Place(kTimerEntry, &Bios::Timer, this);
    memory.WriteFar(0, 4 * 0x08, kTimerEntry);
    code.Place(kKeyboardEntry, &Bios::Keyboard, this);
    memory.WriteFar(0, 4 * 0x09, kKeyboardEntry);
    // The program calls the video service directly; its vector is there all the same.
    code.Place(kVideoEntry, &Iret, nullptr);
    memory.WriteFar(0, 4 * 0x10, kVideoEntry);

    memory.Write32(layout::kBiosDataSeg, layout::kBiosTickOffset, TicksFor(start));
    machine_.VgaDevice().SetMode(0x03);
    memory.Write8(layout::kBiosDataSeg, layout::kBiosVideoModeOffset, 0x03);
}

void Bios::Timer(Regs&, void* bios) {
    Machine& machine = static_cast<Bios*>(bios)->machine_;
    Memory& memory = machine.Mem();
    uint32_t ticks = memory.Read32(layout::kBiosDataSeg, layout::kBiosTickOffset);
    if (++ticks >= kTicksPerDay) {
        ticks = 0;
        memory.Write8(layout::kBiosDataSeg, kMidnightFlagOffset, 1);
    }
    memory.Write32(layout::kBiosDataSeg, layout::kBiosTickOffset, ticks);
    Regs hook;
    machine.Interrupt(0x1C, hook);
    machine.Out8(0x20, 0x20);
}

void Bios::Keyboard(Regs&, void* bios) {
    Machine& machine = static_cast<Bios*>(bios)->machine_;
    machine.In8(0x60);
    const uint8_t b = machine.In8(0x61);
    machine.Out8(0x61, b | 0x80);
    machine.Out8(0x61, b);
    machine.Out8(0x20, 0x20);
}

void Bios::SetVideoMode(uint8_t mode) {
    machine_.ChargeService();
    Console& console = machine_.Con();
    console.FlushSink();
    const std::vector<std::string> textBefore =
        machine_.Observers().Empty() ? std::vector<std::string>() : console.Rows();
    {
        auto lock = machine_.LockDevices();
        if (mode == 0x13) {
            std::memset(machine_.Mem().Segment(layout::kVgaSeg), 0, 0x10000);
            // Text written in the graphics mode is not drawn into the picture: it goes on the
            // console, on a line of its own below what the text mode showed.
            if (console.CursorColumn() != 1) console.Write("\r\n");
        } else {
            console.Clear();
        }
        machine_.VgaDevice().SetMode(mode);
        machine_.Mem().Write8(layout::kBiosDataSeg, layout::kBiosVideoModeOffset, mode);
    }
    const Time t = machine_.Now();
    machine_.Observers().VideoModeSet(mode, t, textBefore);
    machine_.Frames().VideoMode(mode, t);
}

uint8_t Bios::VideoMode() const {
    return machine_.Mem().Read8(layout::kBiosDataSeg, layout::kBiosVideoModeOffset);
}

}  // namespace pc
