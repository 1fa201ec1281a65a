#pragma once
// The choice of sound device at start-up: the command line and "ULTRASND" decide between the
// GUS and silence; on the GUS path the module is unpacked, loaded into the card and started.
#include <cstdint>
#include <string>

void SelectSound();
// Four upper-case hexadecimal digits and "h": 0220h.
std::string HexWord(uint16_t value);
