#include "base/globals.h"

#include <cstring>

std::atomic<uint8_t> escapePressed{0};
uint8_t soundMode = 0;
std::atomic<uint8_t> syncByte{0};
uint16_t xmsVersion = 0;
uint16_t bufSeg[5];
uint16_t auxSeg;
uint16_t xmsHandle[5];

void ResetShowGlobals() {
    escapePressed = 0;
    soundMode = 0;
    syncByte = 0;
    xmsVersion = 0;
    std::memset(bufSeg, 0, sizeof bufSeg);
    auxSeg = 0;
    std::memset(xmsHandle, 0, sizeof xmsHandle);
}
