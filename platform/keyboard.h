#pragma once
// The keyboard controller as the show sees it: port 60h holds the last scan code, port 61h
// (system control port B) acknowledges it with a pulse on bit 7. Each scan code raises IRQ 1;
// codes that arrive while one is unread wait in the controller's small buffer. Keys come from
// the host at once, or from a script at chosen machine times.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/pic.h"
#include "platform/port_bus.h"
#include "platform/time.h"

namespace pc {

inline constexpr uint8_t kScanEsc = 0x01;
inline constexpr uint8_t kScanRelease = 0x80;

struct ScriptedKey {
    Time time;
    uint8_t scanCode;
};

class Keyboard : public Device {
  public:
    Keyboard(Pic& pic, std::vector<ScriptedKey> script);
    // Claims ports 60h and 61h.
    void Attach(PortBus& bus) { bus.Attach(0x60, 0x61, this); }

    uint8_t In8(uint16_t port) override;
    void Out8(uint16_t port, uint8_t value) override;

    // A key event: a make code, or a break code (bit 7 set).
    void Push(uint8_t scanCode);
    // The time of the script's next key, or kNever.
    Time NextScripted() const;
    // Pushes the script's keys due at or before t.
    void RunScriptUntil(Time t);

  private:
    static constexpr uint8_t kBufferBytes = 16;  // the controller drops what does not fit
    void PresentNext();

    Pic& pic_;
    std::vector<ScriptedKey> script_;  // in time order
    size_t nextScripted_ = 0;
    std::array<uint8_t, kBufferBytes> buffer_{};
    uint8_t first_ = 0, count_ = 0;
    uint8_t output_ = 0;
    bool full_ = false;  // the output byte has not been acknowledged yet
    uint8_t portB_ = 0x30;
};

}  // namespace pc
