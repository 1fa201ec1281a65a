#pragma once
// Machine time. One unit is 1 / 132,469,153,708,500 s: the least common multiple of the PIT
// input clock (1,193,182 Hz), the VGA line rate (25.175 MHz / 800 = 125,875 / 4 Hz) and the
// audio sample rate (44,100 Hz), so every timer cycle, scan line, frame and sample starts on a
// whole unit and nothing drifts. A signed 64-bit count lasts more than 19 hours.
#include <cstdint>

namespace pc {

using Time = int64_t;
inline constexpr Time kNever = INT64_MAX;  // no such moment: nothing is due

inline constexpr Time kUnitsPerSecond = 132'469'153'708'500;
inline constexpr Time kPitCycle = 111'021'750;                   // 1 / 1,193,182 s
inline constexpr Time kVgaLine = 4'209'546'096;                  // 800 dots at 25.175 MHz
inline constexpr int kVgaLinesPerFrame = 449;                    // mode 13h: 400 visible + blanking
inline constexpr Time kVgaFrame = kVgaLine * kVgaLinesPerFrame;  // 1 / 70.0863 s
inline constexpr int kVgaRetraceLines = 14;                      // vertical retrace, about 0.44 ms
inline constexpr int kVgaBlankLines = kVgaLinesPerFrame - 400;
inline constexpr Time kAudioSample = 3'003'835'685;           // 1 / 44,100 s
inline constexpr Time kMicrosecond = 132'469'154;             // rounded: the cost of a port read
inline constexpr Time kMillisecond = kUnitsPerSecond / 1000;  // rounded

static_assert(kPitCycle * 1'193'182 == kUnitsPerSecond);
static_assert(kVgaLine * 125'875 == kUnitsPerSecond * 4);
static_assert(kAudioSample * 44'100 == kUnitsPerSecond);

// The VGA frame rate as the rational 125,875 / 1,796 frames per second.
inline constexpr int64_t kVgaFrameRateNum = 125'875;
inline constexpr int64_t kVgaFrameRateDen = 1'796;
static_assert(kVgaFrame * kVgaFrameRateNum == kUnitsPerSecond * kVgaFrameRateDen);

inline constexpr double ToSeconds(Time t) {
    return double(t) / double(kUnitsPerSecond);
}
// Seconds to machine time. A double beyond what the count holds may not be cast, so such a value
// (and infinity) saturates at +-kTimeLimit and NaN gives 0; a time taken from outside, such as
// an option's value, is checked against its own range before it comes here.
inline constexpr Time kTimeLimit = Time(1) << 62;
inline constexpr Time FromSeconds(double s) {
    const double units = s * double(kUnitsPerSecond);
    if (!(units == units)) return 0;
    if (units >= double(kTimeLimit)) return kTimeLimit;
    if (units <= -double(kTimeLimit)) return -kTimeLimit;
    return Time(units);
}

// Index of the first audio sample at or after time t (t >= 0).
inline constexpr int64_t SampleAtOrAfter(Time t) {
    return (t + kAudioSample - 1) / kAudioSample;
}

}  // namespace pc
