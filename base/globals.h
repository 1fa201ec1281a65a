#pragma once
// The state the whole show shares: the flags the interrupt handlers set and the parts read,
// and the memory blocks the program entry owns for the whole run.
#include <atomic>
#include <cstdint>

#include "base/screen.h"

// Set to 1 by the keyboard handler when Esc goes down; never cleared.
extern std::atomic<uint8_t> escapePressed;
// 0 = no sound, 1 = GUS; set by the sound start-up.
extern uint8_t soundMode;
// The music's synchronisation value, written only by the player's command 7xx.
extern std::atomic<uint8_t> syncByte;
// The XMS driver's version (BCD), 0 when there is none.
extern uint16_t xmsVersion;

// Five 64 KB conventional buffers and one of 17,920 bytes, by segment.
extern uint16_t bufSeg[5];
extern uint16_t auxSeg;
// Five XMS blocks of 256, 65, 256, 65 and 65 KB.
extern uint16_t xmsHandle[5];

inline constexpr uint16_t kBufParagraphs = 4096;
inline constexpr uint16_t kAuxParagraphs = 1120;
inline constexpr uint32_t kAuxBytes = 17920;
inline constexpr uint16_t kXmsBlockKb[5] = {256, 65, 256, 65, 65};

// Back to the state at program load, for a new run on a new machine.
void ResetShowGlobals();
