/*
 * Scan codes pass through a ring buffer into a single output byte, which is replaced only after
 * its acknowledgement. Push and the write to port 61h both move the queue on through PresentNext.
 * Reading port 60h changes nothing, so the same code can be read again.
 */
#include "platform/keyboard.h"

#include <algorithm>

namespace pc {

Keyboard::Keyboard(Pic& pic, std::vector<ScriptedKey> script)
    : pic_(pic), script_(std::move(script)) {
    // A stable sort keeps keys with equal times in script order.
    std::stable_sort(script_.begin(), script_.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.time < b.time; });
}

void Keyboard::Push(uint8_t scanCode) {
    // With first_ 14 and count_ 3, the code lands at index 17 % 16 = 1.
    if (count_ < kBufferBytes) buffer_[(first_ + count_++) % kBufferBytes] = scanCode;
    if (!full_) PresentNext();
}

Time Keyboard::NextScripted() const {
    return nextScripted_ < script_.size() ? script_[nextScripted_].time : kNever;
}

void Keyboard::RunScriptUntil(Time t) {
    while (nextScripted_ < script_.size() && script_[nextScripted_].time <= t) {
        Push(script_[nextScripted_++].scanCode);
    }
}

void Keyboard::PresentNext() {
    if (count_ == 0) return;
    output_ = buffer_[first_];
    first_ = uint8_t((first_ + 1) % kBufferBytes);
    --count_;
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
    // Only a fall of bit 7 counts: B0h then 30h acknowledges at the second write.
    const bool ackEnds = (portB_ & 0x80) && !(value & 0x80);
    portB_ = value;
    // The end of the acknowledge pulse frees the output for the next scan code.
    if (ackEnds && full_) {
        full_ = false;
        PresentNext();
    }
}

}  // namespace pc
