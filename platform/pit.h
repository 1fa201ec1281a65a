#pragma once
// The 8253/8254 programmable interval timer, channel 0 (ports 40h and 43h), whose output is
// IRQ 0 at the interrupt controller. Channels 1 and 2 are not wired to anything the show uses
// and are not modelled.
#include <cstdint>

#include "platform/pic.h"
#include "platform/port_bus.h"
#include "platform/time.h"

namespace pc {

class Pit : public Device {
  public:
    Pit(Clock& clock, Pic& pic) : clock_(clock), pic_(pic) {}
    // Claims ports 40h..43h.
    void Attach(PortBus& bus) { bus.Attach(0x40, 0x43, this); }

    uint8_t In8(uint16_t port) override;
    void Out8(uint16_t port, uint8_t value) override;

    // Time of the next IRQ 0 edge.
    Time NextIrq() const { return nextIrq_; }
    // Ends the periods due at or before t, raising IRQ 0 at the end of each.
    void RunUntil(Time t);

    // The divisor now counting (1..65,536) and the channel's mode (0..5).
    uint32_t Divisor() const { return divisor_; }
    // The reload value last programmed (a count written without a control word waits for the
    // end of the running period).
    uint32_t ReloadValue() const {
        return hasPending_ ? (pending_ == 0 ? 65536 : pending_) : divisor_;
    }
    uint8_t Mode() const { return mode_; }

  private:
    void Load(uint32_t divisor, Time at);
    void WriteCount(uint32_t count);
    void EndPeriod();

    uint16_t CountLeft() const;

    Clock& clock_;
    Pic& pic_;
    Time nextIrq_ = 65536 * kPitCycle;  // the BIOS rate from machine time 0
    uint32_t divisor_ = 65536;
    uint32_t pending_ = 0;  // a count written without a control word: loaded at the next edge
    bool hasPending_ = false;
    uint8_t mode_ = 3;
    uint8_t access_ = 3;     // 1 = low byte, 2 = high byte, 3 = low then high
    bool highNext_ = false;  // access mode 3: the next data byte is the high byte
    uint8_t lowByte_ = 0;
    bool waitingForCount_ = false;
    bool latched_ = false;
    uint16_t latch_ = 0;
    bool latchHighNext_ = false;
};

}  // namespace pc
