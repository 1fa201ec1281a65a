#include "platform/gf1_voice.h"

namespace pc::gf1 {

void Voice::WriteRegister(uint8_t reg, uint16_t value) {
    const uint8_t byte = uint8_t(value);
    switch (reg) {
        case 0x00:
            control = byte & uint8_t(~kIrqPending);
            break;
        case 0x01:
            frequency = value;
            break;
        case 0x02:
            loopStart = WithHigh(loopStart, value);
            break;
        case 0x03:
            loopStart = WithLow(loopStart, value);
            break;
        case 0x04:
            end = WithHigh(end, value);
            break;
        case 0x05:
            end = WithLow(end, value);
            break;
        case 0x06:
            rampRate = byte;
            break;
        case 0x07:
            rampStart = byte;
            break;
        case 0x08:
            rampEnd = byte;
            break;
        case 0x09:
            volume = value;
            UpdateGains();
            break;
        case 0x0A:
            position = WithHigh(position, value);
            break;
        case 0x0B:
            position = WithLow(position, value);
            break;
        case 0x0C:
            pan = byte & 0x0F;
            UpdateGains();
            break;
        case 0x0D:
            rampControl = byte;
            break;
        default:
            break;
    }
}

uint16_t Voice::ReadRegister(uint8_t reg) const {
    switch (reg) {
        case 0x80:
            return uint8_t(control | (irqPending ? kIrqPending : 0));
        case 0x81:
            return frequency;
        case 0x82:
            return HighOf(loopStart);
        case 0x83:
            return LowOf(loopStart);
        case 0x84:
            return HighOf(end);
        case 0x85:
            return LowOf(end);
        case 0x86:
            return rampRate;
        case 0x87:
            return rampStart;
        case 0x88:
            return rampEnd;
        case 0x89:
            return volume;
        case 0x8A:
            return HighOf(position);
        case 0x8B:
            return LowOf(position);
        case 0x8C:
            return pan;
        case 0x8D:
            return rampControl;
        default:
            return 0;
    }
}

}  // namespace pc::gf1
