#pragma once
// The choice of sound device at start-up: the command line and "ULTRASND" decide between the
// GUS and silence; on the GUS path the module is unpacked, loaded into the card and started.

void SelectSound();

void ResetSoundSelectState();
