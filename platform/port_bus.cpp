#include "platform/port_bus.h"

namespace pc {

PortBus::PortBus() {
    devices_.fill(&open_);
}

void PortBus::Attach(uint16_t first, uint16_t last, Device* device) {
    for (uint32_t p = first; p <= last; ++p) devices_[p] = device;
}

void PortBus::Detach(Device* device) {
    for (Device*& d : devices_) {
        if (d == device) d = &open_;
    }
}

}  // namespace pc
