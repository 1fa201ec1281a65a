#include "platform/pic.h"

namespace pc {

int Pic::Deliverable() const {
    const uint8_t ready = irr_ & uint8_t(~imr_);
    for (int irq = 0; irq < 8; ++irq) {
        const uint8_t bit = uint8_t(1u << irq);
        if (isr_ & bit) return -1;  // this or a higher priority is in service
        if (ready & bit) return irq;
    }
    return -1;
}

uint8_t Pic::Acknowledge(int irq) {
    irr_ &= uint8_t(~(1u << irq));
    isr_ |= uint8_t(1u << irq);
    return uint8_t(8 + irq);
}

uint8_t Pic::In8(uint16_t port) {
    if (port == 0x21) return imr_;
    return readIsr_ ? isr_ : irr_;
}

void Pic::Out8(uint16_t port, uint8_t value) {
    if (port == 0x21) {
        imr_ = value;  // OCW1
        return;
    }
    if ((value & 0x18) == 0x08) {  // OCW3: choose what port 20h reads
        if (value & 0x02) readIsr_ = (value & 0x01) != 0;
        return;
    }
    if ((value & 0x18) != 0) return;  // an ICW1: the BIOS set-up is kept
    switch (value & 0xE0) {
        case 0x20:  // non-specific EOI: the highest priority in service
            for (int irq = 0; irq < 8; ++irq) {
                if (isr_ & (1u << irq)) {
                    isr_ &= uint8_t(~(1u << irq));
                    break;
                }
            }
            break;
        case 0x60:  // specific EOI
            isr_ &= uint8_t(~(1u << (value & 7)));
            break;
        default:
            break;
    }
}

}  // namespace pc
