#pragma once
// The keyboard controller as the show sees it: port 60h holds the last scan code, port 61h
// (system control port B) acknowledges it with a pulse on bit 7. Each scan code raises IRQ 1;
// codes that arrive while one is unread wait in the controller's small buffer.
#include <cstdint>
#include <deque>

#include "platform/pic.h"
#include "platform/port_bus.h"

namespace pc {

inline constexpr uint8_t kScanEsc = 0x01;
inline constexpr uint8_t kScanRelease = 0x80;

class Keyboard : public Device {
public:
    explicit Keyboard(Pic& pic) : pic_(pic) {}

    uint8_t In8(uint16_t port) override;
    void Out8(uint16_t port, uint8_t value) override;

    // A key event from the host or a script: a make code, or a break code (bit 7 set).
    void Push(uint8_t scanCode);

private:
    void PresentNext();

    Pic& pic_;
    std::deque<uint8_t> queue_;
    uint8_t output_ = 0;
    bool full_ = false;   // the output byte has not been acknowledged yet
    uint8_t portB_ = 0x30;
};

}  // namespace pc
