#pragma once
// The master 8259 interrupt controller (ports 20h and 21h), set up by the BIOS with its
// vectors at 8..15. Fixed priority, IRQ 0 highest. An IRQ is delivered when it is requested,
// not masked, and no IRQ of the same or higher priority is in service; the handler's
// end-of-interrupt command clears the highest bit in service.
#include <cstdint>

#include "platform/port_bus.h"

namespace pc {

class Pic : public Device {
  public:
    // Claims ports 20h and 21h.
    void Attach(PortBus& bus) { bus.Attach(0x20, 0x21, this); }
    uint8_t In8(uint16_t port) override;
    void Out8(uint16_t port, uint8_t value) override;

    void Raise(int irq) { irr_ |= uint8_t(1u << irq); }
    // The IRQ that would be delivered now, or -1.
    int Deliverable() const;
    // Moves the IRQ from requested to in service; returns its vector.
    uint8_t Acknowledge(int irq);
    uint8_t InService() const { return isr_; }

  private:
    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    uint8_t imr_ = 0xB8;  // as the BIOS leaves it: timer, keyboard, cascade and disk enabled
    bool readIsr_ = false;
};

}  // namespace pc
