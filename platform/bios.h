#pragma once
// The BIOS of the emulated PC: its handlers in the interrupt vector table (the timer on INT 8,
// the keyboard on INT 9, the video service on INT 10h), the timer tick count and the video mode
// in its data area, and the video service's mode set.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/dos_types.h"

namespace pc {

class Machine;

class Bios {
  public:
    explicit Bios(Machine& machine) : machine_(machine) {}

    // The vector table as the BIOS leaves it (every vector an IRET, the BIOS's own handlers on
    // 8, 9 and 10h), the tick count for the time of day `start`, text mode 3.
    void Install(const TimeOfDay& start);

    // INT 10h, AH = 0: the mode's default colours, a cleared screen (the graphics frame buffer
    // zeroed for 13h, the text screen cleared for 3). A service call: it costs service time.
    void SetVideoMode(uint8_t mode);
    // The mode byte of the data area (40h:49h), which programs read instead of calling.
    uint8_t VideoMode() const;

  private:
    // INT 8: counts the tick (the count wraps at midnight), calls the user hook INT 1Ch and
    // ends the interrupt.
    static void Timer(Regs& regs, void* bios);
    // INT 9: takes the scan code and acknowledges it. The BIOS key buffer is not modelled: no
    // program here reads keys through the BIOS.
    static void Keyboard(Regs& regs, void* bios);

    Machine& machine_;
};

}  // namespace pc
