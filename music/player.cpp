#include "music/player.h"

#include <algorithm>
#include <cstring>

#include "music/gus.h"
#include "music/module_loader.h"
#include "platform/pc.h"
#include "show/globals.h"

ChannelState channelState[kPlayerChannels];
uint16_t songPos = 0;
uint16_t currentPattern = 0;
uint16_t row = 0;
uint8_t speed = 0;
uint8_t tick = 0;
uint8_t breakDone = 0, jumpDone = 0;
uint8_t portaSpeed[kPlayerChannels];
uint16_t portaTarget[kPlayerChannels];

// clang-format off
const uint8_t vibratoTable[32] = {
    0, 24, 49, 74, 97, 120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
    255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97, 74, 49, 24,
};
// clang-format on

namespace {

constexpr uint16_t kShortestPeriod = 56;
constexpr uint16_t kLongestSlidePeriod = 1500;
constexpr uint16_t kLongestNotePeriod = 2000;
constexpr uint32_t kTimerClock_hz = 1'193'180;
constexpr uint8_t kSlowestTempo = 48;
constexpr int kLastSample = 31;
constexpr uint8_t kTimerMode3 = 0x36;  // channel 0, low byte then high byte, square wave

struct Cell {
    uint8_t sample;
    uint16_t noteField;
    uint8_t effect;
    uint8_t param;
};

int PlayedChannels() {
    return std::min<int>(channelCount, kPlayerChannels);
}

uint16_t ClampPeriod(int period) {
    return uint16_t(std::clamp(period, 0, 0xFFFF));
}

// The row's cells, or nullptr when the position names a pattern the module does not hold:
// such a pattern plays as empty rows.
const uint8_t* RowCells() {
    if (currentPattern >= patternsHeld) return nullptr;
    const uint16_t stride = uint16_t(channelCount * 4);
    return pc::Seg(patternSeg) + uint16_t(currentPattern * patternSize + row * stride);
}

Cell ReadCell(const uint8_t* b) {
    return Cell{uint8_t((b[0] & 0xF0) | (b[2] >> 4)), uint16_t(((b[0] & 0x0F) << 8) | b[1]),
                uint8_t(b[2] & 0x0F), b[3]};
}

// Starts the channel's sample on its voice: a new note (with its pitch) or a retrigger (at the
// pitch the voice has). A channel that has never had a sample has nothing to play: it starts
// no voice.
void StartVoice(uint8_t c, bool newNote) {
    const ChannelState& ch = channelState[c];
    if (ch.sample == 0) return;
    GusSetVolume(c, 0);
    GusStopVoice(c);
    if (newNote) {
        GusDelay();
        // Periods from odd note fields are normally above 2,000: the voice keeps its pitch.
        if (ch.period > 0 && ch.period <= kLongestNotePeriod) GusSetPeriod(c, ch.period);
    }
    GusStartVoice(c, ch.sample, ch.sampleOffset);
    GusDelay();
    GusSetVolume(c, ch.volume);
}

void PatternLoop(ChannelState& ch, uint8_t x, uint16_t playingRow) {
    if (x == 0) {
        // The loop starts at the row being played, even when an earlier channel of this row
        // has already moved `row` for a jump, a break or a loop.
        ch.loopRow = uint8_t(playingRow);
        return;
    }
    if (ch.loopCount == 0) {
        ch.loopCount = x;
    } else {
        --ch.loopCount;
    }
    if (ch.loopCount != 0) row = uint16_t(ch.loopRow - 1);
}

void RowEffect(uint8_t c, uint16_t playingRow) {
    ChannelState& ch = channelState[c];
    const uint8_t x = ch.param >> 4, y = ch.param & 0x0F;
    switch (ch.effect) {
        case 0x3:
            if (ch.param != 0) portaSpeed[c] = ch.param;
            ch.volumeSet = 0;
            if (ch.newNote) {
                ch.newNote = 0;
                portaTarget[c] = ch.period;
                ch.period = ch.oldPeriod;
            }
            break;
        case 0x4:
            if (ch.param != 0) ch.vibratoParam = ch.param;
            break;
        case 0x7:
            syncByte.store(ch.param, std::memory_order_relaxed);
            break;
        case 0x8:
            GusSetPan(c, ch.param >= 0x80 ? 15 : 0);
            break;
        case 0x9:
            if (ch.param != 0 && ch.param * 256u < sampleTable[ch.sample].length) {
                ch.sampleOffset = ch.param;
            }
            break;
        case 0xB:
            row = 0xFFFF;
            songPos = ch.param;
            jumpDone = 1;
            break;
        case 0xC:
            ch.volume = std::min<uint8_t>(ch.param, 64);
            ch.volumeSet = 1;
            break;
        case 0xD:
            if (!breakDone) {
                uint16_t target = uint16_t(10 * x + y);
                if (target > 63) target = 0;
                if (!jumpDone) ++songPos;
                row = uint16_t(target - 1);
                breakDone = 1;
            }
            break;
        case 0xE:
            switch (x) {
                case 0x1:
                    ch.period = std::max<uint16_t>(kShortestPeriod, ClampPeriod(ch.period - y));
                    GusSetPeriod(c, ch.period);
                    break;
                case 0x2:
                    // No limit but the 16-bit period itself, where it stops instead of
                    // wrapping round to a high pitch.
                    ch.period = ClampPeriod(ch.period + y);
                    GusSetPeriod(c, ch.period);
                    break;
                case 0x6:
                    PatternLoop(ch, y, playingRow);
                    break;
                case 0x8:
                    GusSetPan(c, y);
                    break;
                case 0xA:
                    if (ch.volume + y <= 64) {
                        ch.volume = uint8_t(ch.volume + y);
                        ch.volumeSet = 1;
                    }
                    break;
                case 0xB:
                    if (ch.volume >= y) {
                        ch.volume = uint8_t(ch.volume - y);
                        ch.volumeSet = 1;
                    }
                    break;
                default:
                    break;
            }
            break;
        case 0xF:
            if (ch.param <= 31) {
                speed = ch.param;
            } else {
                SetTempo(ch.param);
            }
            break;
        default:
            break;
    }
}

void TonePortaStep(uint8_t c) {
    ChannelState& ch = channelState[c];
    int p = ch.period;
    const int t = portaTarget[c];
    int s = portaSpeed[c];
    if (p == t) return;
    if (p < t) {
        p = std::min(p + s, t);
    } else {
        s = std::min(s, p);
        p = std::max(p - s, t);
    }
    ch.period = uint16_t(p);
    GusSetPeriod(c, ch.period);
}

void VibratoStep(uint8_t c) {
    ChannelState& ch = channelState[c];
    if (tick == 0) {
        ch.vibratoActive = 0;
        return;
    }
    if (ch.param == 0) ch.param = ch.vibratoParam;
    ch.vibratoActive = 1;
    const int depth = ch.param & 0x0F, rate = ch.param >> 4;
    const int d = (vibratoTable[uint8_t(ch.vibratoPos) & 31] * depth) >> 7;
    GusSetPeriod(c, ClampPeriod(ch.vibratoPos >= 0 ? ch.period + d : ch.period - d));
    int pos = ch.vibratoPos + rate;
    if (pos >= 31) pos -= 64;
    ch.vibratoPos = int8_t(pos);
}

void VolumeSlideStep(uint8_t c, uint8_t param) {
    ChannelState& ch = channelState[c];
    const uint8_t x = param >> 4, y = param & 0x0F;
    if (tick == 0 || param == 0 || (x != 0 && y != 0)) return;
    if (x != 0) {
        ch.volume = uint8_t(std::min(64, ch.volume + x));
    } else {
        ch.volume = uint8_t(std::max(0, ch.volume - y));
    }
    GusSetVolume(c, ch.volume);
}

void TickEffect(uint8_t c) {
    ChannelState& ch = channelState[c];
    switch (ch.effect) {
        case 0x1:
            if (tick != 0) {
                ch.period = uint16_t(std::max<int>(kShortestPeriod, ch.period - ch.param));
                GusSetPeriod(c, ch.period);
            }
            break;
        case 0x2:
            if (tick != 0) {
                ch.period = uint16_t(std::min<int>(kLongestSlidePeriod, ch.period + ch.param));
                GusSetPeriod(c, ch.period);
            }
            break;
        case 0x3:
            if (tick != 0) TonePortaStep(c);
            break;
        case 0x4:
            VibratoStep(c);
            break;
        case 0x5:
            if (tick != 0) {
                TonePortaStep(c);
                VolumeSlideStep(c, ch.param);
            }
            break;
        case 0xA:
            VolumeSlideStep(c, ch.param);
            break;
        case 0xE: {
            const uint8_t x = ch.param & 0x0F;
            if (ch.param >> 4 == 0x9) {
                // E90 would retrigger at every tick that is a multiple of 0: it retriggers
                // nothing.
                if (x != 0 && tick != 0 && tick % x == 0) StartVoice(c, false);
            } else if (ch.param >> 4 == 0xC) {
                if (tick == x) GusSetVolume(c, 0);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

void ResetPlayerState() {
    std::memset(channelState, 0, sizeof channelState);
    songPos = currentPattern = row = 0;
    speed = tick = 0;
    breakDone = jumpDone = 0;
    std::memset(portaSpeed, 0, sizeof portaSpeed);
    std::memset(portaTarget, 0, sizeof portaTarget);
}

void InitPlayer() {
    ResetPlayerState();
    speed = 6;
    for (uint8_t c = 0; c < kPlayerChannels; ++c) {
        ChannelState& ch = channelState[c];
        ch.period = 428;
        ch.pan = (c == 0 || c == 3 || c == 4 || c == 7) ? 7 : 8;
        ch.volume = 64;
        GusSetPan(c, ch.pan);
        GusSetPeriod(c, 428);
        GusSetVolume(c, 0);
        GusStopVoice(c);
    }
}

void PlayRow() {
    if (songPos >= songLength) songPos = 0;
    currentPattern = orderTable[songPos];
    breakDone = 0;
    jumpDone = 0;
    const int channels = PlayedChannels();
    for (int c = 0; c < channels; ++c) {
        channelState[c].newNote = 0;
        channelState[c].volumeSet = 0;
        channelState[c].sampleOffset = 0;
    }
    const uint16_t playingRow = row;
    const uint8_t* cells = RowCells();
    for (uint8_t c = 0; c < channels; ++c) {
        ChannelState& ch = channelState[c];
        const Cell cell = cells ? ReadCell(cells + 4 * c) : Cell{};
        // Sample numbers above 31 name no sample the module holds: they are ignored.
        if (cell.sample != 0 && cell.sample <= kLastSample) {
            ch.sample = cell.sample;
            ch.volumeSet = 1;
            ch.volume = sampleVolume[cell.sample];
        }
        ch.oldPeriod = ch.period;
        // Note fields from 1,151 on would read past the period table: they are no notes.
        if (cell.noteField != 0 && cell.noteField + 1 < kPeriodTableBytes) {
            ch.period = PeriodOfNoteField(cell.noteField);
            ch.newNote = 1;
        }
        ch.effect = cell.effect;
        ch.param = cell.param;
        if (ch.effect != 4 && ch.vibratoActive) {
            GusSetPeriod(c, ch.period);  // back to the undisplaced pitch
            ch.vibratoActive = 0;
        }
        if (ch.effect != 0 || ch.param != 0) RowEffect(c, playingRow);
        if (ch.volumeSet && !ch.newNote) GusSetVolume(c, ch.volume);
        if (ch.newNote) StartVoice(c, true);
    }
    ++row;
    if (row == kPatternRows) {
        row = 0;
        ++songPos;
    }
}

void PlayTick() {
    const int channels = PlayedChannels();
    for (uint8_t c = 0; c < channels; ++c) TickEffect(c);
}

uint16_t TimerDivisorForTempo(uint8_t tempo) {
    const uint32_t rate_hz = std::max(tempo, kSlowestTempo) * 2u / 5u;
    return uint16_t(kTimerClock_hz / rate_hz);
}

void SetTempo(uint8_t tempo) {
    SetTimerDivisor(TimerDivisorForTempo(tempo));
}

void SetTimerDivisor(uint16_t divisor) {
    pc::Out8(0x43, kTimerMode3);
    pc::Out8(0x40, uint8_t(divisor));
    pc::Out8(0x40, uint8_t(divisor >> 8));
}
