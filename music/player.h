#pragma once
// The module player: turns the loaded module into GUS register writes one tick at a time.
// PlayRow reads a row, starts its notes and applies the row-time effects; PlayTick applies
// the effects between rows. Both run only inside the player's timer interrupt. The effects
// are those of the common four-channel tracker format, except that 7xx sets syncByte (the
// show's synchronisation), 0xy and 6xy play nothing, and 8xx pans hard left or right.
#include <cstdint>

#include "formats/module.h"

inline constexpr int kPlayerChannels = 8;

struct ChannelState {
    uint8_t sample;         // current sample 1..31; 0 until a cell names one
    uint8_t pan;            // 7 or 8, from InitPlayer
    uint8_t volume;         // 0..64
    uint16_t period;        // current period
    uint8_t effect;         // command of the current row, 0..15
    uint8_t param;          // its parameter
    uint8_t newNote;        // 1 when the current row starts a note
    uint8_t volumeSet;      // 1 when the current row sets the volume
    uint8_t sampleOffset;   // sample offset of the current row, in 256 bytes
    uint16_t oldPeriod;     // period before the current row's note
    int8_t vibratoPos;      // vibrato position, never reset
    uint8_t vibratoActive;  // 1 while the pitch is displaced by vibrato
    uint8_t vibratoParam;   // last non-zero vibrato parameter
    uint8_t loopCount;      // pattern-loop counter
    uint8_t loopRow;        // pattern-loop start row
};

// Channel c plays on voice c; channels 0..channelCount-1 are played.
extern ChannelState channelState[kPlayerChannels];

extern uint16_t songPos;         // index into orderTable
extern uint16_t currentPattern;  // orderTable[songPos]
extern uint16_t row;             // 0..63; FFFFh for a moment, which makes row 0 the next
extern uint8_t speed;            // ticks per row
extern uint8_t tick;             // 0 on the tick PlayRow runs, then 1..speed-1
extern uint8_t breakDone, jumpDone;
extern uint8_t portaSpeed[kPlayerChannels];
extern uint16_t portaTarget[kPlayerChannels];

// trunc(255 x sin(pi x i / 32)).
extern const uint8_t vibratoTable[32];

void InitPlayer();
void PlayRow();
void PlayTick();
// Timer channel 0 at the tick rate of a tempo: (tempo x 2) div 5 ticks a second.
void SetTempo(uint8_t tempo);
void SetTimerDivisor(uint16_t divisor);
uint16_t TimerDivisorForTempo(uint8_t tempo);

void ResetPlayerState();
