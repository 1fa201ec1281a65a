#include "platform/keyboard.h"

namespace pc {

void Keyboard::Push(uint8_t scanCode) {
    if (queue_.size() < 16) queue_.push_back(scanCode);  // the controller drops the rest
    if (!full_) PresentNext();
}

void Keyboard::PresentNext() {
    if (queue_.empty()) return;
    output_ = queue_.front();
    queue_.pop_front();
    full_ = true;
    pic_.Raise(1);
}

uint8_t Keyboard::In8(uint16_t port) {
    if (port == 0x60) return output_;
    if (port == 0x61) return portB_;
    return 0xFF;
}

void Keyboard::Out8(uint16_t port, uint8_t value) {
    if (port != 0x61) return;
    const bool ackEnds = (portB_ & 0x80) && !(value & 0x80);
    portB_ = value;
    // The end of the acknowledge pulse frees the output for the next scan code.
    if (ackEnds && full_) {
        full_ = false;
        PresentNext();
    }
}

}  // namespace pc
