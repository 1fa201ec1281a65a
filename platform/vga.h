#pragma once
// The VGA as the show uses it: the DAC (pixel mask 3C6h, write index 3C8h, read index 3C7h,
// data 3C9h, 6-bit components), input status 1 (3DAh) with mode 13h timing, and the frame
// buffer at A000h, which the machine scans out through the DAC at every vertical retrace.
//
// Timing: 449 lines of 800 dots at 25.175 MHz make a frame of 1/70.0863 s. A frame starts with
// the vertical retrace (lines 0..13, bit 3 set); the 400 displayed lines are 35..434; bit 0
// (display disabled) is set outside them. Horizontal blanking is not modelled.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/port_bus.h"
#include "platform/time.h"

namespace pc {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kScreenBytes = kScreenWidth * kScreenHeight;

// DAC components are 6 bits; the DAC's output spreads them over 0..255 (v << 2 | v >> 4:
// 0 -> 0, 63 -> 255), as a capture's or a window's 8-bit colours show them.
inline uint8_t DacTo8Bit(uint8_t v) {
    return uint8_t((v << 2) | (v >> 4));
}

// What one scan-out shows: the frame buffer through the DAC at that moment.
struct FrameSnapshot {
    Time time = 0;
    int64_t retrace = -1;  // number of the retrace, or -1 for a capture at a chosen time
    std::array<uint8_t, kScreenBytes> pixels{};
    std::array<uint8_t, 768> dac{};  // 6-bit components
};

class Vga : public Device {
  public:
    explicit Vga(const Clock& clock) : clock_(clock) { dac_.fill(0); }
    // Claims ports 3C0h..3DFh.
    void Attach(PortBus& bus) { bus.Attach(0x3C0, 0x3DF, this); }

    uint8_t In8(uint16_t port) override;
    void Out8(uint16_t port, uint8_t value) override;
    void OutString(uint16_t port, const uint8_t* bytes, size_t count) override;
    Time NextChange(uint16_t port, Time now) override;

    const std::array<uint8_t, 768>& Dac() const { return dac_; }
    // The picture the DAC makes of the frame buffer now: each pixel ANDed with the pixel mask
    // before its colour is looked up, and the colours.
    void ScanOut(const uint8_t* frameBuffer, FrameSnapshot& frame) const;
    // The BIOS mode set: the default colours of the mode, index registers reset, the pixel
    // mask open.
    void SetMode(uint8_t mode);
    uint8_t Mode() const { return mode_; }

    static Time RetraceStart(int64_t frame) { return frame * kVgaFrame; }

  private:
    // Input status 1 (3DAh) at machine time t: the retrace and the display from the clock.
    static uint8_t StatusAt(Time t);
    // Bytes to the DAC's data port: each the next 6-bit component, the index moving on after
    // every third and wrapping from colour 255 to colour 0.
    void WriteDac(const uint8_t* bytes, size_t count);

    const Clock& clock_;
    std::array<uint8_t, 768> dac_;
    uint8_t mode_ = 0x03;
    uint8_t writeIndex_ = 0, writeComponent_ = 0;
    uint8_t readIndex_ = 0, readComponent_ = 0;
    uint8_t pelMask_ = 0xFF;
};

}  // namespace pc
