// Fuzzes the module loader and the player: each input is the start of a 64 KB module buffer
// (the rest zero), loaded and then played for one pattern's worth of ticks of the player's
// interrupt at the default speed. Nothing may write card memory past its 1 MB, the player's
// row must stay inside its pattern, and the sanitizers watch the tables. The card is reset
// once: the loader replaces every sample record the reset sets, and the checking card keeps
// no state. (The tools' reading of the same bytes is fuzz/module_tools.cpp.)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/dos.h"
#include "music/gus.h"
#include "music/module_loader.h"
#include "music/player.h"
#include "music/player_timer.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "show/reset.h"

namespace {

constexpr uint16_t kPort = 0x240;
constexpr int kTicks = 64 * 6;
// Every byte of sample data costs the loader two port writes: modules whose records ask for
// more than this in all are left out, so that the fuzzer spends its time on the records, the
// patterns and the player rather than on long runs of pokes (the pieces of a sample longer
// than the loader's transfer block are left to the loader's tests).
constexpr uint32_t kMostSampleBytes = 8192;

// The sample bytes the records of a module buffer ask for (bytes past the input are zero).
uint32_t SampleBytes(const uint8_t* data, size_t size) {
    uint32_t total = 0;
    for (int n = 1; n <= 31; ++n) {
        const size_t at = kSampleRecordsOffset + size_t(n - 1) * 16 + 4;
        if (at + 1 < size) total += uint32_t(data[at] | data[at + 1] << 8);
    }
    return total;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "module fuzzer: %s\n", what);
    std::abort();
}

// The card as far as the bounds go: the address of every memory write and every voice number.
class CheckingCard : public pc::Device {
  public:
    uint8_t In8(uint16_t) override { return 0xFF; }
    void Out8(uint16_t port, uint8_t value) override {
        const uint16_t offset = uint16_t(port - kPort);
        if (offset == 0x102 && value >= kGusVoices) Fail("a voice the card does not have");
        if (offset == 0x103) reg_ = value;
        if (offset == 0x105 && reg_ == 0x44) address_ = (address_ & 0xFFFF) | (value << 16);
        if (offset == 0x107 && address_ >= kGusMemoryBytes) Fail("a poke past card memory");
    }
    void Out16(uint16_t port, uint16_t value) override {
        if (port == kPort + 0x104 && reg_ == 0x43) address_ = (address_ & 0xFF0000) | value;
    }

  private:
    uint8_t reg_ = 0;
    uint32_t address_ = 0;
};

struct Harness {
    Harness() : machine(std::make_unique<pc::Machine>(pc::MachineConfig{})) {
        pc::SetCurrentMachine(machine.get());
        machine->Bus().Attach(kPort, kPort + 0x0F, &card);
        machine->Bus().Attach(kPort + 0x100, kPort + 0x107, &card);
        if (!DosAlloc(buffer, 4096)) Fail("no module buffer");
        gusPort = kPort;
        GusReset();
    }
    std::unique_ptr<pc::Machine> machine;
    CheckingCard card;
    uint16_t buffer = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    if (size > 65536 || SampleBytes(data, size) > kMostSampleBytes) return -1;

    ResetShowState();
    gusPort = kPort;
    uint8_t* buffer = pc::Seg(harness.buffer);
    std::memset(buffer, 0, 65536);
    std::memcpy(buffer, data, size);
    InitPlayer();
    if (!LoadModule(harness.buffer)) Fail("the loader was refused memory");
    for (int t = 0; t < kTicks; ++t) {
        PlayerInterrupt();
        if (row >= 64) Fail("the row left its pattern");
    }
    DosFree(patternSeg);
    return 0;
}
