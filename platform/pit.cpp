#include "platform/pit.h"

namespace pc {

void Pit::Load(uint32_t divisor, Time at) {
    divisor_ = divisor == 0 ? 65536 : divisor;
    nextIrq_ = at + Time(divisor_) * kPitCycle;
}

uint16_t Pit::CountLeft() const {
    const Time now = clock_.Now();
    const Time left = nextIrq_ > now ? nextIrq_ - now : 0;
    return uint16_t(left / kPitCycle);  // 65,536 reads as 0, as on the chip
}

void Pit::RunUntil(Time t) {
    while (nextIrq_ <= t) {
        EndPeriod();
        pic_.Raise(0);
    }
}

void Pit::EndPeriod() {
    // Modes 2 and 3 reload the counter at the end of each period; a count written without
    // a new control word takes over from here.
    if (hasPending_) {
        divisor_ = pending_ == 0 ? 65536 : pending_;
        hasPending_ = false;
    }
    nextIrq_ += Time(divisor_) * kPitCycle;
}

uint8_t Pit::In8(uint16_t port) {
    if (port != 0x40) return 0xFF;
    // Counter read-back: the latched value if a latch command was given, else the live count.
    const uint16_t value = latched_ ? latch_ : CountLeft();
    const bool high = latchHighNext_;
    latchHighNext_ = !latchHighNext_;
    if (high) latched_ = false;
    return high ? uint8_t(value >> 8) : uint8_t(value);
}

void Pit::Out8(uint16_t port, uint8_t value) {
    if (port == 0x43) {
        // The control word: bits 7..6 the channel, 5..4 the access (0 latches the count),
        // 3..1 the mode, 0 BCD counting (not modelled).
        const uint8_t channel = value >> 6;
        if (channel != 0) return;
        const uint8_t access = (value >> 4) & 3;
        if (access == 0) {  // counter latch command
            latch_ = CountLeft();
            latched_ = true;
            latchHighNext_ = false;
            return;
        }
        access_ = access;
        mode_ = (value >> 1) & 7;
        if (mode_ > 5) mode_ -= 4;  // modes 6 and 7 are aliases of 2 and 3
        highNext_ = false;
        waitingForCount_ = true;
        return;
    }
    if (port != 0x40) return;
    uint32_t count = 0;
    if (access_ == 3) {
        if (!highNext_) {
            lowByte_ = value;
            highNext_ = true;
            return;
        }
        highNext_ = false;
        count = lowByte_ | (uint32_t(value) << 8);
    } else if (access_ == 1) {
        count = value;
    } else {
        count = uint32_t(value) << 8;
    }
    WriteCount(count);
}

void Pit::WriteCount(uint32_t count) {
    if (!waitingForCount_) {
        pending_ = count;
        hasPending_ = true;
        return;
    }
    // After a control word the counter starts afresh with the new count: the next edge moves.
    waitingForCount_ = false;
    hasPending_ = false;
    Load(count, clock_.Now());
    clock_.Reschedule();
}

}  // namespace pc
