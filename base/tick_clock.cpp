#include "base/tick_clock.h"

#include "base/globals.h"
#include "platform/pc.h"

std::atomic<int32_t> timerTicks{0};
std::atomic<int32_t> playerTicks{0};

namespace {
pc::FarPtr savedInt1C;
bool tickClockRunning = false;  // a stop without a start would install savedInt1C's null vector
constexpr uint16_t kSilentDivisor = 23863;  // 1,193,182 / 23,863 = 50.0013 Hz
}  // namespace

void ResetTickClockState() {
    timerTicks = 0;
    playerTicks = 0;
    savedInt1C = {};
    tickClockRunning = false;
}

void TickHandler() {
    // One indivisible 32-bit increment; the count wraps on purpose after 2^32 ticks.
    timerTicks.fetch_add(1, std::memory_order_relaxed);
}

void StartTickClock() {
    pc::Cli();
    savedInt1C = pc::GetIntVec(0x1C);
    pc::SetIntVec(0x1C, pc::HandlerAddress(&TickHandler));
    pc::Out8(0x43, 0x34);  // channel 0, low byte then high byte, mode 2, binary
    pc::Out8(0x40, uint8_t(kSilentDivisor & 0xFF));
    pc::Out8(0x40, uint8_t(kSilentDivisor >> 8));
    pc::Sti();
    tickClockRunning = true;
}

void StopTickClock() {
    if (!tickClockRunning) return;
    tickClockRunning = false;
    pc::Cli();
    pc::SetIntVec(0x1C, savedInt1C);
    // Reload value 0 = 65,536: the BIOS rate of 18.2 Hz. The access mode of the start is still
    // in force, so the two bytes need no new command.
    pc::Out8(0x40, 0);
    pc::Out8(0x40, 0);
    pc::Sti();
}

int32_t GetTicks() {
    pc::NoteCounterRead();
    return soundMode == 0 ? timerTicks.load(std::memory_order_relaxed)
                          : playerTicks.load(std::memory_order_relaxed);
}

void ResetTicks() {
    if (soundMode == 0) {
        timerTicks.store(0, std::memory_order_relaxed);
    } else {
        playerTicks.store(0, std::memory_order_relaxed);
    }
}
