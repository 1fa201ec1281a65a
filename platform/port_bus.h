#pragma once
// The I/O port bus. A device claims a range of ports and answers 8- and 16-bit accesses; a
// 16-bit access to a device without a word port is two byte accesses, low port first. A port
// nobody claims reads as FFh and ignores writes, as an empty ISA bus does.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/time.h"

namespace pc {

// The machine's notion of the present, as a device sees it during an access. A device whose
// next event moves (the timer reprogrammed) tells the clock, which then looks at its schedule
// again.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual Time Now() const = 0;
    virtual void Reschedule() {}
};

class Device {
  public:
    virtual ~Device() = default;
    virtual uint8_t In8(uint16_t port) = 0;
    virtual void Out8(uint16_t port, uint8_t value) = 0;
    virtual uint16_t In16(uint16_t port) {
        return uint16_t(In8(port) | (In8(uint16_t(port + 1)) << 8));
    }
    virtual void Out16(uint16_t port, uint16_t value) {
        Out8(port, uint8_t(value));
        Out8(uint16_t(port + 1), uint8_t(value >> 8));
    }
    // REP OUTSB: `count` bytes to one port, in order.
    virtual void OutString(uint16_t port, const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) Out8(port, bytes[i]);
    }
    // For a program polling this port: the earliest time after `now` at which a read of it can
    // answer differently, or kNever. Lets the machine skip (virtual time) or sleep (real
    // time) through a polling loop instead of spinning.
    virtual Time NextChange(uint16_t /*port*/, Time /*now*/) { return kNever; }
};

class PortBus {
  public:
    PortBus();
    void Attach(uint16_t first, uint16_t last, Device* device);
    void Detach(Device* device);
    Device* At(uint16_t port) const { return devices_[port]; }

    uint8_t In8(uint16_t port) { return devices_[port]->In8(port); }
    void Out8(uint16_t port, uint8_t v) { devices_[port]->Out8(port, v); }
    void OutString(uint16_t port, const uint8_t* bytes, size_t count) {
        devices_[port]->OutString(port, bytes, count);
    }
    uint16_t In16(uint16_t port) {
        Device* d = devices_[port];
        if (devices_[uint16_t(port + 1)] == d) return d->In16(port);
        return uint16_t(In8(port) | (In8(uint16_t(port + 1)) << 8));
    }
    void Out16(uint16_t port, uint16_t v) {
        Device* d = devices_[port];
        if (devices_[uint16_t(port + 1)] == d) return d->Out16(port, v);
        Out8(port, uint8_t(v));
        Out8(uint16_t(port + 1), uint8_t(v >> 8));
    }

  private:
    class OpenBus : public Device {
      public:
        uint8_t In8(uint16_t) override { return 0xFF; }
        void Out8(uint16_t, uint8_t) override {}
    };
    OpenBus open_;
    std::array<Device*, 0x10000> devices_;
};

}  // namespace pc
