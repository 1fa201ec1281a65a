#pragma once
// The five effect parts of the show; each runs its own set-up, frame loop and clean-up and
// returns when its run is over.
#include <cstdint>

void OpeningPart();
void TextObjectPart(uint8_t variant, uint16_t tickLimit);
void GreetingsPart(uint8_t variant, uint16_t tickLimit);
void FirstBumpPart(uint8_t mode, uint16_t duration);
void SecondBumpPart(uint8_t mode, uint16_t duration);
