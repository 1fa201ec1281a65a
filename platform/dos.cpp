#include "platform/dos.h"

#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/machine.h"

namespace pc {

namespace {

constexpr Time kFileByteCost = kMicrosecond;  // reading the disk at about 1 MB/s

// DOS's own entry points, as the vector table shows them.
constexpr FarPtr kDosEntry{0x0000, layout::kDosCodeSeg};
constexpr FarPtr kMultiplexEntry{0x0010, layout::kDosCodeSeg};

void Iret(Regs&, void*) {}

TimeOfDay HostTimeOfDay() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count() %
                    1000;
    return {local.tm_hour, local.tm_min, local.tm_sec, int(ms / 10)};
}

}  // namespace

Dos::Dos(Machine& machine, const MachineConfig& config)
    : machine_(machine),
      memory_(layout::kArenaSeg, layout::kArenaEndSeg, config.freeParagraphs),
      files_(machine.Mem(), config.currentDirectory),
      xms_(config.xms, machine.Mem()),
      clockStart_(config.clockStart.value_or(kDefaultClockStart)),
      hostTime_(!config.clockStart && config.realTime && config.switchToRealTimeAt < 0),
      blockFill_(config.blockFill),
      environment_(config.environment),
      arguments_(config.arguments) {}

void Dos::Install() {
    CodeSpace& code = machine_.Code();
    code.Place(kDosEntry, &Iret, nullptr);
    machine_.Mem().WriteFar(0, 4 * 0x21, kDosEntry);
    code.Place(kMultiplexEntry, &Iret, nullptr);
    machine_.Mem().WriteFar(0, 4 * 0x2F, kMultiplexEntry);
    if (xms_.Present()) xmsEntry_ = code.Define(layout::kXmsDriverSeg, &Dos::XmsEntry, this);
}

void Dos::Enter() {
    machine_.ChargeService();
}

void Dos::XmsEntry(Regs& regs, void* dos) {
    Dos& self = *static_cast<Dos*>(dos);
    const bool release = regs.ah() == 0x0A;
    const uint16_t handle = regs.dx;
    self.xms_.Call(regs);
    if (release && regs.ax == 1)
        self.machine_.Observers().BlockFreed({FreeEvent::Kind::kXms, handle});
}

DosMemoryResult Dos::Allocate(uint16_t paragraphs) {
    Enter();
    const DosMemoryResult r = memory_.Allocate(paragraphs);
    if (!r.error) {
        std::memset(machine_.Mem().Segment(r.segment), blockFill_, size_t(paragraphs) * 16);
    }
    return r;
}

uint16_t Dos::Release(uint16_t segment) {
    Enter();
    const uint16_t error = memory_.Release(segment);
    if (error == 0) machine_.Observers().BlockFreed({FreeEvent::Kind::kDos, segment});
    return error;
}

FarPtr Dos::GetVector(uint8_t vector) {
    Enter();
    return machine_.Mem().ReadFar(0, uint16_t(4 * vector));
}

void Dos::SetVector(uint8_t vector, FarPtr handler) {
    Enter();
    // Interrupts are dispatched through the table: change it only between handlers.
    const auto held = machine_.ExcludeHandlers();
    machine_.Mem().WriteFar(0, uint16_t(4 * vector), handler);
}

DosFileResult Dos::Open(const std::string& name) {
    Enter();
    return files_.Open(name);
}

DosFileResult Dos::Size(uint16_t handle) {
    Enter();
    return files_.Size(handle);
}

DosFileResult Dos::Seek(uint16_t handle, uint32_t position) {
    Enter();
    return files_.Seek(handle, position);
}

DosFileResult Dos::Read(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
    Enter();
    const DosFileResult r = files_.Read(handle, segment, offset, count);
    machine_.Spend(Time(r.value) * kFileByteCost);
    return r;
}

uint16_t Dos::Close(uint16_t handle) {
    Enter();
    return files_.Close(handle);
}

void Dos::ClrScr() {
    Enter();
    machine_.Con().Clear();
}

void Dos::GotoXY(int column, int row) {
    Enter();
    machine_.Con().GotoXY(column, row);
}

void Dos::Write(std::string_view text) {
    Enter();
    machine_.Con().Write(text);
}

void Dos::Write(char ch) {
    Enter();
    machine_.Con().Write(ch);
}

void Dos::WriteUnsigned(uint32_t value) {
    Enter();
    machine_.Con().WriteUnsigned(value);
}

void Dos::WriteLn(std::string_view text) {
    Enter();
    machine_.Con().WriteLine(text);
}

TimeOfDay Dos::GetTime() {
    Enter();
    if (hostTime_) return HostTimeOfDay();
    const TimeOfDay& s = clockStart_;
    int64_t cs = ((s.hours * 60 + s.minutes) * 60 + s.seconds) * 100 + s.hundredths +
                 machine_.Now() / (kUnitsPerSecond / 100);
    cs %= 24 * 3600 * 100;
    return {int(cs / 360000), int(cs / 6000 % 60), int(cs / 100 % 60), int(cs % 100)};
}

std::string Dos::GetEnv(const std::string& name) {
    Enter();
    auto it = environment_.find(name);
    return it == environment_.end() ? std::string() : it->second;
}

std::string Dos::ParamStr(int index) const {
    if (index < 1 || size_t(index) > arguments_.size()) return {};
    return arguments_[size_t(index) - 1];
}

void Dos::Exit(int code) {
    throw ProgramExit{code};
}

void Dos::Multiplex(Regs& regs) {
    Enter();
    if (!xms_.Present()) return;
    if (regs.ax == 0x4300) {
        regs.set_al(0x80);
    } else if (regs.ax == 0x4310) {
        regs.es = xmsEntry_.segment;
        regs.bx = xmsEntry_.offset;
    }
}

}  // namespace pc
