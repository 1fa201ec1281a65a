#include "platform/vga.h"

#include <cstring>

namespace pc {

namespace {
constexpr int kFirstDisplayLine = 35;
constexpr int kLastDisplayLine = 434;

int LineOf(Time t) {
    return int((t % kVgaFrame) / kVgaLine);
}
}  // namespace

uint8_t Vga::StatusAt(Time t) {
    const int line = LineOf(t);
    uint8_t status = 0;
    if (line < kVgaRetraceLines) status |= 0x08;
    if (line < kFirstDisplayLine || line > kLastDisplayLine) status |= 0x01;
    return status;
}

void Vga::SetMode(uint8_t mode) {
    mode_ = mode;
    writeIndex_ = writeComponent_ = readIndex_ = readComponent_ = 0;
    pelMask_ = 0xFF;  // every pixel bit reaches the DAC
    // The 16 colours of the text attributes, then a grey ramp; the rest black. The show
    // uploads its own colours before it draws.
    static constexpr uint8_t kEga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                            {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                            {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                            {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    dac_.fill(0);
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) dac_[size_t(3 * i + c)] = kEga[i][c];
    }
    for (int i = 0; i < 16; ++i) {
        const uint8_t grey = uint8_t(i * 63 / 15);
        for (int c = 0; c < 3; ++c) dac_[size_t(3 * (16 + i) + c)] = grey;
    }
}

uint8_t Vga::In8(uint16_t port) {
    switch (port) {
        case 0x3C6:
            return pelMask_;
        case 0x3C7:
            return 0x03;  // DAC state: in read mode
        case 0x3C8:
            return writeIndex_;
        case 0x3C9: {
            const uint8_t v = dac_[size_t(readIndex_) * 3 + readComponent_];
            if (++readComponent_ == 3) {
                readComponent_ = 0;
                ++readIndex_;
            }
            return v;
        }
        case 0x3DA:
            return StatusAt(clock_.Now());
        default:
            return 0xFF;
    }
}

void Vga::Out8(uint16_t port, uint8_t value) {
    switch (port) {
        case 0x3C6:
            pelMask_ = value;
            break;
        case 0x3C7:
            readIndex_ = value;
            readComponent_ = 0;
            break;
        case 0x3C8:
            writeIndex_ = value;
            writeComponent_ = 0;
            break;
        case 0x3C9:
            WriteDac(&value, 1);
            break;
        default:
            break;
    }
}

void Vga::OutString(uint16_t port, const uint8_t* bytes, size_t count) {
    // The DAC's data port takes a string without a call per byte.
    if (port != 0x3C9) return Device::OutString(port, bytes, count);
    WriteDac(bytes, count);
}

void Vga::WriteDac(const uint8_t* bytes, size_t count) {
    size_t at = size_t(writeIndex_) * 3 + writeComponent_;
    for (size_t i = 0; i < count; ++i) {
        dac_[at] = bytes[i] & 0x3F;
        if (++at == dac_.size()) at = 0;
    }
    writeIndex_ = uint8_t(at / 3);
    writeComponent_ = uint8_t(at % 3);
}

void Vga::ScanOut(const uint8_t* frameBuffer, FrameSnapshot& frame) const {
    if (pelMask_ == 0xFF) {
        std::memcpy(frame.pixels.data(), frameBuffer, frame.pixels.size());
    } else {
        for (size_t i = 0; i < frame.pixels.size(); ++i) {
            frame.pixels[i] = frameBuffer[i] & pelMask_;
        }
    }
    frame.dac = dac_;
}

Time Vga::NextChange(uint16_t port, Time now) {
    if (port != 0x3DA) return kNever;
    const Time frameStart = now - now % kVgaFrame;
    for (int edge : {kVgaRetraceLines, kFirstDisplayLine, kLastDisplayLine + 1}) {
        const Time t = frameStart + edge * kVgaLine;
        if (t > now) return t;
    }
    return frameStart + kVgaFrame;
}

}  // namespace pc
