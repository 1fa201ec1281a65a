#pragma once
// The GF1 synthesizer of a wavetable sound card at base port 2X0h: 1 MB of card memory and 32
// voices that play 8-bit samples out of it, mixed to 16-bit stereo at 617,400 / (active voices)
// Hz, which is the machine's 44,100 Hz with 14 voices. It claims 2X0h..2XFh and 3X0h..3XFh.
//
// The card renders its sound up to the machine's present before every access that changes or
// reads it, so a register write lands on the exact output sample.
#include <cstdint>
#include <memory>

#include "platform/audio_out.h"
#include "platform/port_bus.h"

namespace pc {

class Gf1 : public Device, public AudioSource {
  public:
    Gf1(const Clock& clock, AudioOut& out, uint16_t basePort);
    ~Gf1() override;
    Gf1(const Gf1&) = delete;
    Gf1& operator=(const Gf1&) = delete;

    // Claims the card's two port ranges on the bus.
    void Attach(PortBus& bus);

    uint8_t In8(uint16_t port) override;
    void Out8(uint16_t port, uint8_t value) override;
    uint16_t In16(uint16_t port) override;
    void Out16(uint16_t port, uint16_t value) override;
    void RenderUntil(Time t) override;

    // The slow, obvious mixer instead of the fast one; both give the same samples bit for bit.
    void UseReferenceMixer(bool on);

  private:
    struct Card;
    std::unique_ptr<Card> card_;
};

}  // namespace pc
