#pragma once
// The choice of sound device at start-up: the command line and "ULTRASND" decide between the
// GUS and silence; on the GUS path the module is unpacked, loaded into the card and started.
#include <cstdint>
#include <string>

void SelectSound();
// SelectSound's choice alone: its console line, and on the GUS path soundMode 1 and gusPort
// from "ULTRASND"; true for the GUS path.
bool ChooseSound();
// Four upper-case hexadecimal digits and "h": 0220h.
std::string HexWord(uint16_t value);
