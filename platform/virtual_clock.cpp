#include "platform/virtual_clock.h"

#include <algorithm>

namespace pc {

void VirtualClock::Attend() {
    TakeAttention();
    TakeHostWork();
}

void VirtualClock::TakeHostWork() {
    if (!inbox_.Pending()) return;
    inbox_.RunAll();
    DeliverInterrupts();
}

void VirtualClock::SetAlarm(Time t) {
    alarm_ = t;
    if (now_ >= alarm_) RaiseAttention();
}

void VirtualClock::Poll(Time change) {
    AdvanceTo(std::max(now_, std::min(change, timeline_.NextEvent()) - kPortReadCost));
}

void VirtualClock::Sti() {
    masked_ = false;
    DeliverInterrupts();
}

void VirtualClock::AdvanceTo(Time target) {
    for (;;) {
        const Time next = timeline_.NextEvent();
        if (next > target) break;
        if (next > now_) now_ = next;
        timeline_.RunEventsAt(next);
        DeliverInterrupts();
    }
    if (target > now_) now_ = target;
    if (now_ >= alarm_) RaiseAttention();
}

void VirtualClock::DeliverInterrupts() {
    if (masked_ || InHandler()) return;
    // A handler runs with interrupts masked, as the processor enters it.
    struct Unmask {
        bool& masked;
        ~Unmask() { masked = false; }
    } unmask{masked_};
    masked_ = true;
    const HandlerScope handler(this);
    while (timeline_.DispatchInterrupt()) {
    }
}

}  // namespace pc
