#pragma once
// A test machine for the music subsystem: a plain emulated PC with a recording device at the
// GUS ports in place of the synthesizer. The device logs every GF1 register write as (voice,
// register, value), keeps the card memory the program pokes, and answers the voice-control
// read with a chosen byte (FFh by default, as an absent card does).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/dos.h"
#include "music/gus.h"
#include "music/module_loader.h"
#include "music/player.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "show/reset.h"
#include "tools/lib/module_format.h"

namespace test {

struct GusWrite {
    uint8_t voice;
    uint8_t reg;
    uint16_t value;
    friend bool operator==(const GusWrite&, const GusWrite&) = default;
};

class RecordingGus : public pc::Device {
  public:
    explicit RecordingGus(uint16_t base) : base_(base) {}

    static constexpr uint32_t kMemoryBytes = 1u << 20;

    uint8_t In8(uint16_t port) override {
        ++reads;
        if (port == base_ + 0x105 && reg_ == 0x80) return voiceControlRead;
        return 0xFF;
    }
    void Out8(uint16_t port, uint8_t value) override {
        const uint16_t offset = uint16_t(port - base_);
        if (offset == 0x000) {
            mixControl.push_back(value);
        } else if (offset == 0x102) {
            voice_ = value;
        } else if (offset == 0x103) {
            reg_ = value;
        } else if (offset == 0x105) {
            Write(value);
        } else if (offset == 0x107) {
            if (address_ < kMemoryBytes) {
                memory[address_] = value;
            } else {
                ++pokesOutside;
            }
        }
    }
    void Out16(uint16_t port, uint16_t value) override {
        if (port == base_ + 0x104) {
            Write(value);
        } else {
            Device::Out16(port, value);
        }
    }

    std::vector<GusWrite> log;
    std::vector<uint8_t> mixControl;
    std::vector<uint8_t> memory = std::vector<uint8_t>(kMemoryBytes, 0);
    uint32_t pokesOutside = 0;
    uint32_t reads = 0;
    uint8_t voiceControlRead = 0xFF;

    void Clear() {
        log.clear();
        mixControl.clear();
    }
    // The values written to one register of one voice, in order.
    std::vector<uint16_t> Values(uint8_t voice, uint8_t reg) const {
        std::vector<uint16_t> values;
        for (const GusWrite& w : log) {
            if (w.voice == voice && w.reg == reg) values.push_back(w.value);
        }
        return values;
    }

  private:
    void Write(uint16_t value) {
        if (reg_ == 0x43) {
            address_ = (address_ & 0xFF0000) | value;
        } else if (reg_ == 0x44) {
            address_ = (address_ & 0xFFFF) | (uint32_t(value & 0xFF) << 16);
        } else {
            log.push_back({voice_, reg_, value});
        }
    }
    uint16_t base_;
    uint8_t voice_ = 0, reg_ = 0;
    uint32_t address_ = 0;
};

// A card address from a high/low register pair.
inline uint32_t CardAddress(uint16_t high, uint16_t low) {
    return (uint32_t(high) << 7) | (low >> 9);
}

// A fresh machine with the recorder at port 240h, current for the test's duration.
class MusicTest : public ::testing::Test {
  protected:
    static constexpr uint16_t kPort = 0x240;

    explicit MusicTest(pc::MachineConfig config = {})
        : machine_(std::make_unique<pc::Machine>(std::move(config))), gus_(kPort) {
        pc::SetCurrentMachine(machine_.get());
        ResetShowState();
        machine_->Bus().Attach(kPort, kPort + 0x0F, &gus_);
        machine_->Bus().Attach(kPort + 0x100, kPort + 0x107, &gus_);
        gusPort = kPort;
    }
    ~MusicTest() override { pc::SetCurrentMachine(nullptr); }

    // Puts the module's bytes into a 64 KB buffer (the rest of the buffer zero) and returns
    // its segment.
    uint16_t ModuleBuffer(const std::vector<uint8_t>& bytes) {
        uint16_t seg = 0;
        EXPECT_TRUE(DosAlloc(seg, 4096));
        std::memset(pc::Seg(seg), 0, 65536);
        std::memcpy(pc::Seg(seg), bytes.data(), std::min<size_t>(bytes.size(), 65536));
        return seg;
    }

    // The start-up of the sound path up to the player's start: reset, player, loader.
    void Load(const tools::Module& module) {
        const uint16_t seg = ModuleBuffer(tools::SerializeModule(module));
        GusReset();
        InitPlayer();
        ASSERT_TRUE(LoadModule(seg));
        DosFree(seg);
        gus_.Clear();
    }

    pc::Machine& machine() { return *machine_; }
    RecordingGus& gus() { return gus_; }

  private:
    std::unique_ptr<pc::Machine> machine_;
    RecordingGus gus_;
};

}  // namespace test
