// The GF1 synthesizer driven through the machine's port bus in virtual time, as the music
// player drives it: card memory written byte by byte, voices programmed through the register
// ports, the sound taken from the machine's audio stream.
#include "platform/gf1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/show_run.h"

namespace {

using pc::Time;

constexpr uint16_t kBase = 0x240;
constexpr double kSampleRate_hz = 44100.0;

// Voice registers.
constexpr uint8_t kControl = 0x00, kFrequency = 0x01, kLoopStartHigh = 0x02, kEndHigh = 0x04,
                  kVolume = 0x09, kPositionHigh = 0x0A, kPan = 0x0C, kActiveVoices = 0x0E;
constexpr uint8_t kRead = 0x80;
// Voice control bits.
constexpr uint8_t kStopped = 0x01, kStop = 0x02, kLoop = 0x08, kBidirectional = 0x10,
                  kIrqEnable = 0x20, kBackward = 0x40, kIrqPending = 0x80;

constexpr uint16_t kLevel64 = 0xFA9E, kLevel32 = 0xE924;

// The frequency control the player writes for a tracker period.
uint16_t FrequencyForPeriod(uint32_t period) {
    const uint32_t rate = 7159090 / (2 * period);
    return uint16_t(2 * ((rate * 512 + 22050) / 44100));
}

class Collector : public pc::AudioSink {
  public:
    void Samples(int64_t firstSample, const int16_t* stereo, size_t frames) override {
        EXPECT_EQ(firstSample * 2, int64_t(data.size())) << "samples arrive in order, no gaps";
        data.insert(data.end(), stereo, stereo + 2 * frames);
    }
    std::vector<int16_t> data;  // interleaved left, right
};

// A machine with a card at 240h whose sound is collected.
class Card {
  public:
    Card() : gus_(machine_, machine_.Audio(), kBase) {
        gus_.Attach(machine_.Bus());
        machine_.SetAudioSource(&gus_);
        machine_.Audio().AddSink(&sound_);
    }

    pc::Machine& Machine() { return machine_; }
    pc::Gf1& Gus() { return gus_; }

    void Select(int voice) { machine_.Out8(kBase + 0x102, uint8_t(voice)); }
    void Word(uint8_t reg, uint16_t value) {
        machine_.Out8(kBase + 0x103, reg);
        machine_.Out16(kBase + 0x104, value);
    }
    void Byte(uint8_t reg, uint8_t value) {
        machine_.Out8(kBase + 0x103, reg);
        machine_.Out8(kBase + 0x105, value);
    }
    uint16_t ReadWord(uint8_t reg) {
        machine_.Out8(kBase + 0x103, reg);
        return machine_.In16(kBase + 0x104);
    }
    uint8_t ReadByte(uint8_t reg) {
        machine_.Out8(kBase + 0x103, reg);
        return machine_.In8(kBase + 0x105);
    }
    void Poke(uint32_t address, uint8_t value) {
        Word(0x43, uint16_t(address));
        Byte(0x44, uint8_t(address >> 16));
        machine_.Out8(kBase + 0x107, value);
    }
    uint8_t Peek(uint32_t address) {
        Word(0x43, uint16_t(address));
        Byte(0x44, uint8_t(address >> 16));
        return machine_.In8(kBase + 0x107);
    }
    // An address pair in 20.9: `address` in bytes plus `fraction` / 512.
    void Address(uint8_t highReg, uint32_t address, uint32_t fraction = 0) {
        Word(highReg, uint16_t(address >> 7));
        Word(uint8_t(highReg + 1), uint16_t(((address & 127) << 9) | fraction));
    }
    uint32_t ReadAddress(uint8_t highReg) {  // 20.9
        const uint32_t high = ReadWord(uint8_t(kRead | highReg));
        const uint32_t low = ReadWord(uint8_t(kRead | (highReg + 1)));
        return (high << 16) | low;
    }
    void Run(uint8_t reset = 0x03) { Byte(0x4C, reset); }

    struct VoiceSetup {
        uint32_t loopStart = 0, end = 0, position = 0;  // byte addresses
        uint16_t frequency = 1024;
        uint16_t volume = kLevel64;
        uint8_t pan = 7;
        uint8_t control = 0;
    };
    // Programs a voice as the player does, the control register last (it starts the voice).
    void Play(int voice, const VoiceSetup& s) {
        Select(voice);
        Word(kFrequency, s.frequency);
        Byte(kPan, s.pan);
        Word(kVolume, s.volume);
        Address(kLoopStartHigh, s.loopStart);
        Address(kPositionHigh, s.position);
        Address(kEndHigh, s.end);
        Byte(kControl, s.control);
    }

    // The next output sample, as the machine's clock stands.
    int64_t NextSample() const { return pc::SampleAtOrAfter(machine_.Now()); }
    // Lets time pass to the middle of an output sample, so that the reads after a wait (a
    // microsecond each) stay inside it.
    void ToMiddleOfSample() {
        const int64_t k = NextSample() + 1;
        machine_.Spend(k * pc::kAudioSample + pc::kAudioSample / 2 - machine_.Now());
    }
    void WaitSamples(double samples) { machine_.Spend(Time(samples * double(pc::kAudioSample))); }
    const std::vector<int16_t>& Sound() {
        machine_.FlushAudio();
        return sound_.data;
    }

  private:
    pc::Machine machine_{pc::MachineConfig{}};
    pc::Gf1 gus_;
    Collector sound_;
};

std::vector<double> Channel(const std::vector<int16_t>& stereo, int channel, size_t first,
                            size_t count) {
    std::vector<double> out;
    for (size_t i = first; i < first + count && 2 * i + 1 < stereo.size(); ++i) {
        out.push_back(stereo[2 * i + size_t(channel)]);
    }
    return out;
}

double Rms(const std::vector<double>& x) {
    double sum = 0;
    for (double v : x) sum += v * v;
    return std::sqrt(sum / double(x.size()));
}

// Frequency from the rising zero crossings, located between samples by linear interpolation.
double Frequency_hz(const std::vector<double>& x) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) / (last - first) * kSampleRate_hz;
}

// One period of a waveform of `length` bytes at `address`, followed by its first byte again
// (the card interpolates towards the next byte in memory).
void WriteWave(Card& card, uint32_t address, int length, bool saw) {
    for (int i = 0; i <= length; ++i) {
        const int k = i % length;
        const double v =
            saw ? -100.0 + 200.0 * k / length : 100.0 * std::sin(2 * std::numbers::pi * k / length);
        card.Poke(address + uint32_t(i), uint8_t(int8_t(std::lround(v))));
    }
}

// --- pitch, volume, pan --------------------------------------------------------------------------

TEST(Gf1Test, LoopingSampleSoundsAtTheProgrammedIncrement) {
    struct Case {
        uint32_t period;
        int length;
        bool saw;
    };
    for (const Case c : {Case{428, 64, false}, Case{214, 64, true}, Case{856, 32, false},
                         Case{113, 100, true}, Case{56, 250, false}}) {
        Card card;
        card.Run();
        WriteWave(card, 5000, c.length, c.saw);
        const uint16_t fc = FrequencyForPeriod(c.period);
        if (c.period == 428) {
            EXPECT_EQ(fc, 194);
        }
        const int64_t start = card.NextSample();
        card.Play(0, {.loopStart = 5000,
                      .end = 5000 + uint32_t(c.length),
                      .position = 5000,
                      .frequency = fc,
                      .control = kLoop});
        card.WaitSamples(44100 + 100);
        const std::vector<double> left = Channel(card.Sound(), 0, size_t(start), 44100);
        // Both waves cross zero rising once a period (the saw half way up its ramp).
        const double expected_hz = kSampleRate_hz * fc / 1024.0 / c.length;
        EXPECT_NEAR(Frequency_hz(left) / expected_hz, 1.0, 0.001)
            << "period " << c.period << ", " << c.length << "-byte wave";
    }
}

TEST(Gf1Test, VolumeLevelsDifferByTheCardsRatio) {
    // The current volume as exponent and mantissa: FA9h = 2^15 x (256 + A9h), E92h = 2^14 x
    // (256 + 92h).
    const double cardRatio = (2.0 * (256 + 0xA9)) / (256 + 0x92);
    double rms[2];
    for (int i = 0; i < 2; ++i) {
        Card card;
        card.Run();
        WriteWave(card, 100, 64, false);
        const int64_t start = card.NextSample();
        card.Play(3, {.loopStart = 100,
                      .end = 164,
                      .position = 100,
                      .frequency = 1024,
                      .volume = i == 0 ? kLevel64 : kLevel32,
                      .pan = 4,
                      .control = kLoop});
        card.WaitSamples(64 * 40 + 10);
        rms[i] = Rms(Channel(card.Sound(), 0, size_t(start), 64 * 40));
    }
    EXPECT_NEAR(rms[0] / rms[1] / cardRatio, 1.0, 0.002);
    EXPECT_GT(rms[0], 1000.0) << "full volume is loud";
}

TEST(Gf1Test, PanIsConstantPowerFromHardLeftToHardRight) {
    double power = 0;
    for (uint8_t pan : {0, 3, 7, 8, 12, 15}) {
        Card card;
        card.Run();
        WriteWave(card, 100, 64, false);
        const int64_t start = card.NextSample();
        card.Play(1, {.loopStart = 100, .end = 164, .position = 100, .pan = pan, .control = kLoop});
        card.WaitSamples(64 * 20 + 10);
        const auto& sound = card.Sound();
        const double left = Rms(Channel(sound, 0, size_t(start), 64 * 20));
        const double right = Rms(Channel(sound, 1, size_t(start), 64 * 20));
        if (pan == 0) {
            EXPECT_EQ(right, 0.0) << "hard left";
            power = left * left;
        }
        if (pan == 15) {
            EXPECT_EQ(left, 0.0) << "hard right";
        }
        EXPECT_NEAR((left * left + right * right) / power, 1.0, 0.003) << "pan " << int(pan);
        if (pan > 0 && pan < 15) {
            EXPECT_NEAR(right / left, std::sqrt(pan / (15.0 - pan)), 0.003) << "pan " << int(pan);
        }
    }
}

TEST(Gf1Test, FourVoicesAtFullVolumeNeverClip) {
    Card card;
    card.Run();
    // Full-scale square waves, all four voices in phase, all hard left.
    for (int i = 0; i < 64; ++i) card.Poke(uint32_t(200 + i), i < 32 ? 0x7F : 0x80);
    card.Poke(264, 0x7F);
    const int64_t start = card.NextSample();
    for (int v = 0; v < 4; ++v) {
        card.Play(v, {.loopStart = 200,
                      .end = 264,
                      .position = 200,
                      .volume = 0xFFF0,
                      .pan = 0,
                      .control = kLoop});
    }
    card.WaitSamples(1000);
    const std::vector<double> left = Channel(card.Sound(), 0, size_t(start) + 1, 900);
    double peak = 0;
    for (double v : left) peak = std::max(peak, std::abs(v));
    EXPECT_LT(peak, 32767.0);
    EXPECT_GT(peak, 32000.0) << "four voices at full volume fill the range";
}

// --- ends, stops and positions -------------------------------------------------------------------

TEST(Gf1Test, NonLoopingVoiceStopsAtItsEndAndKeepsSoundingTheByteThere) {
    Card card;
    card.Run();
    for (uint32_t a = 2000; a < 2066; ++a) card.Poke(a, 60);
    card.Poke(2066, 30);  // the byte at the end address
    card.ToMiddleOfSample();
    const int64_t start = card.NextSample();
    card.Play(2, {.loopStart = 2000,
                  .end = 2066,
                  .position = 2000,
                  .frequency = 1024,
                  .pan = 15,
                  .control = kIrqEnable});
    card.WaitSamples(40);
    EXPECT_EQ(card.ReadByte(kRead | kControl) & (kStopped | kIrqPending), 0) << "still running";
    card.WaitSamples(60);
    const uint8_t control = card.ReadByte(kRead | kControl);
    EXPECT_EQ(control & kStopped, kStopped);
    EXPECT_EQ(control & kIrqPending, kIrqPending);
    EXPECT_EQ(card.ReadAddress(kPositionHigh), 2066u << 9) << "stopped on the end address";
    EXPECT_EQ(card.Machine().In8(kBase + 0x006) & 0x20, 0x20) << "IRQ status: a voice IRQ";
    EXPECT_EQ(card.ReadByte(0x8F), 0x60 | 2) << "IRQ source: voice 2, wave IRQ";
    EXPECT_EQ(card.ReadByte(kRead | kControl) & kIrqPending, 0) << "the read cleared it";
    EXPECT_EQ(card.ReadByte(0x8F) & 0xC0, 0xC0) << "nothing pending";

    const auto& sound = card.Sound();
    const int16_t playing = sound[2 * size_t(start) + 1];
    const int16_t stopped = sound[2 * size_t(start + 66) + 1];
    EXPECT_GT(playing, 0);
    EXPECT_NEAR(double(stopped) / playing, 30.0 / 60.0, 0.002);
    for (int64_t k = start; k < start + 66; ++k) EXPECT_EQ(sound[2 * size_t(k) + 1], playing);
    for (int64_t k = start + 66; k < start + 90; ++k) EXPECT_EQ(sound[2 * size_t(k) + 1], stopped);
}

TEST(Gf1Test, StoppedVoiceSoundsTheSampleUnderItsPosition) {
    Card card;
    card.Run();
    card.Poke(3000, 40);
    card.Poke(3001, 80);
    card.Select(5);
    card.Byte(kControl, kStopped | kStop);
    card.Word(kVolume, kLevel64);
    card.Byte(kPan, 15);
    card.Address(kPositionHigh, 3000, 256);  // half way from 40 to 80
    const int64_t half = card.NextSample();
    card.WaitSamples(10);
    card.Address(kPositionHigh, 3001);
    const int64_t on80 = card.NextSample();
    card.WaitSamples(10);
    card.Poke(3001, 0);  // memory under a stopped voice changes what it sounds
    const int64_t on0 = card.NextSample();
    card.WaitSamples(10);
    const auto& sound = card.Sound();
    const int16_t a = sound[2 * size_t(half) + 1], b = sound[2 * size_t(on80) + 1];
    EXPECT_GT(a, 0);
    EXPECT_NEAR(double(a) / b, 60.0 / 80.0, 0.002);
    EXPECT_EQ(sound[2 * size_t(on0) + 1], 0);
    EXPECT_EQ(sound[2 * size_t(on80) - 1], a) << "the change lands on its own sample";
}

// Loop modes: a loop from 1000 to 1010 at one byte per frame, three frames on.
TEST(Gf1Test, LoopModesAtTheirBoundaries) {
    struct Case {
        const char* name;
        uint8_t control;
        uint32_t from;
        uint32_t position;   // after three frames
        uint8_t stateAfter;  // stopped and direction bits after three frames
    };
    const Case cases[] = {
        {"forward loop", kLoop, 1008, 1001, 0},
        {"forward bidirectional", kLoop | kBidirectional, 1008, 1009, kBackward},
        {"forward once", 0, 1008, 1010, kStopped},
        {"backward loop", kLoop | kBackward, 1002, 1009, kBackward},
        {"backward bidirectional", kLoop | kBidirectional | kBackward, 1002, 1001, 0},
        {"backward once", kBackward, 1002, 1000, kStopped | kBackward},
    };
    for (const Case& c : cases) {
        Card card;
        card.Run();
        card.ToMiddleOfSample();
        card.Play(0, {.loopStart = 1000, .end = 1010, .position = c.from, .control = c.control});
        card.WaitSamples(3);
        EXPECT_EQ(card.ReadAddress(kPositionHigh), c.position << 9) << c.name;
        EXPECT_EQ(card.ReadByte(kRead | kControl) & (kStopped | kBackward), c.stateAfter) << c.name;
    }
}

TEST(Gf1Test, AddressRegistersRoundTripIn20Point9) {
    Card card;
    card.Select(9);
    for (uint32_t address : {0u, 1u, 127u, 128u, 0x12345u, 0x7FFFFu, 0xFFFFFu}) {
        for (uint32_t fraction : {0u, 1u, 0x155u, 0x1FFu}) {
            for (uint8_t reg : {kLoopStartHigh, kEndHigh, kPositionHigh}) {
                card.Address(reg, address, fraction);
                EXPECT_EQ(card.ReadAddress(reg), (address << 9) | fraction)
                    << std::hex << int(reg) << " " << address << "." << fraction;
            }
        }
    }
    card.Word(kPositionHigh, 0xFFFF);
    EXPECT_EQ(card.ReadWord(kRead | kPositionHigh), 0x1FFF) << "20 address bits";
    // Byte writes to the data port: 3X4h low, then 3X5h high, which writes the word.
    card.Machine().Out8(kBase + 0x103, kFrequency);
    card.Machine().Out8(kBase + 0x104, 0x34);
    card.Machine().Out8(kBase + 0x105, 0x12);
    EXPECT_EQ(card.ReadWord(kRead | kFrequency), 0x1234);
    EXPECT_EQ(card.Machine().In8(kBase + 0x104), 0x34);
    EXPECT_EQ(card.Machine().In8(kBase + 0x105), 0x12);
}

TEST(Gf1Test, RegisterWritesLandOnTheExactSample) {
    for (double offset : {0.0, 0.001, 0.5, 0.999}) {
        Card card;
        card.Run();
        card.Poke(700, 100);
        card.Select(0);
        card.Byte(kPan, 0);
        card.Address(kPositionHigh, 700);
        card.Word(kVolume, 0);  // a stopped voice at volume 0: silent
        card.WaitSamples(500);
        card.Machine().Spend((card.NextSample() + 100) * pc::kAudioSample +
                             Time(offset * double(pc::kAudioSample)) - card.Machine().Now());
        const int64_t first = card.NextSample();
        card.Word(kVolume, kLevel64);
        card.WaitSamples(20);
        const auto& sound = card.Sound();
        EXPECT_EQ(sound[2 * size_t(first - 1)], 0) << "offset " << offset;
        EXPECT_GT(sound[2 * size_t(first)], 0) << "offset " << offset;
    }
}

TEST(Gf1Test, CardMemoryAndPositionsWrapAt20Bits) {
    Card card;
    card.Run();
    card.Poke(0xFFFFF, 11);
    EXPECT_EQ(card.Peek(0x1FFFFF), 11) << "address bits above 19 are not decoded";
    card.Poke(0x100000, 22);
    EXPECT_EQ(card.Peek(0), 22);

    // A voice at the last byte interpolates towards byte 0.
    card.Poke(0xFFFFF, 0);
    card.Poke(0, 100);
    card.Poke(4000, 50);
    card.Select(1);
    card.Byte(kPan, 15);
    card.Word(kVolume, kLevel64);
    card.Address(kPositionHigh, 0xFFFFF, 256);
    const int64_t top = card.NextSample();
    card.WaitSamples(5);
    card.Address(kPositionHigh, 4000);
    const int64_t fifty = card.NextSample();
    card.WaitSamples(5);
    const auto& sound = card.Sound();
    EXPECT_EQ(sound[2 * size_t(top) + 1], sound[2 * size_t(fifty) + 1]);
    EXPECT_GT(sound[2 * size_t(top) + 1], 0);

    // Forward past the top with an end beyond it, and backward past 0.
    card.ToMiddleOfSample();
    card.Select(2);
    card.Word(kFrequency, 1024);
    card.Address(kPositionHigh, 0xFFFFE);
    card.Word(kEndHigh, 0x1FFF);
    card.Word(kEndHigh + 1, 0xFFFF);
    card.Byte(kControl, 0);
    card.WaitSamples(4);
    EXPECT_EQ(card.ReadAddress(kPositionHigh), 2u << 9);
    card.ToMiddleOfSample();
    card.Select(3);
    card.Word(kFrequency, 2048);
    card.Address(kLoopStartHigh, 0x80000);
    card.Address(kPositionHigh, 1);
    card.Byte(kControl, kBackward);
    card.WaitSamples(2);
    EXPECT_EQ(card.ReadAddress(kPositionHigh), 0xFFFFDu << 9);
}

// --- the card's own state: reset, DAC, active voices ---------------------------------------------

TEST(Gf1Test, ResetHoldsTheVoicesAndTheDacGatesTheOutput) {
    Card card;
    WriteWave(card, 100, 64, false);
    card.ToMiddleOfSample();
    card.Play(0, {.loopStart = 100, .end = 164, .position = 100, .control = kLoop});
    card.WaitSamples(10);
    EXPECT_EQ(card.ReadAddress(kPositionHigh), 100u << 9) << "held in reset: nothing moves";
    card.Run(0x01);  // running, DAC off
    const int64_t dacOff = card.NextSample();
    card.WaitSamples(10);
    EXPECT_EQ(card.ReadAddress(kPositionHigh), 110u << 9) << "the voice runs unheard";
    card.Run(0x03);
    const int64_t dacOn = card.NextSample();
    card.WaitSamples(30);
    card.Machine().Out8(kBase, 0x03);  // mix control: line out off
    const int64_t lineOff = card.NextSample();
    card.WaitSamples(30);
    card.Machine().Out8(kBase, 0x01);
    const int64_t lineOn = card.NextSample();
    card.WaitSamples(30);
    const auto& sound = card.Sound();
    auto silent = [&](int64_t from, int64_t to) {
        for (int64_t k = from; k < to; ++k) {
            if (sound[2 * size_t(k)] != 0 || sound[2 * size_t(k) + 1] != 0) return false;
        }
        return true;
    };
    EXPECT_TRUE(silent(0, dacOn));
    EXPECT_FALSE(silent(dacOn, dacOn + 30));
    EXPECT_TRUE(silent(lineOff, lineOn));
    EXPECT_FALSE(silent(lineOn, lineOn + 30));
    EXPECT_LT(dacOff, dacOn);

    card.Byte(0x4C, 0x00);  // reset stops every voice
    EXPECT_EQ(card.ReadByte(kRead | kControl) & (kStopped | kStop), kStopped | kStop);
}

TEST(Gf1Test, TwentyEightVoicesRunAtHalfTheRate) {
    Card card;
    card.Run();
    for (int i = 0; i < 256; ++i) card.Poke(uint32_t(10000 + i), uint8_t(i - 128));
    card.Byte(kActiveVoices, 0xC0 | 27);  // 28 voices: 617,400 / 28 = 22,050 Hz
    EXPECT_EQ(card.ReadByte(kRead | kActiveVoices), 0xC0 | 27);
    card.ToMiddleOfSample();
    const int64_t start = card.NextSample();
    card.Play(20, {.loopStart = 10000,
                   .end = 10250,
                   .position = 10000,
                   .frequency = 1024,
                   .pan = 15,
                   .control = kLoop});
    card.WaitSamples(100);
    EXPECT_EQ(card.ReadAddress(kPositionHigh), 10050u << 9) << "one step per two samples";
    const auto& sound = card.Sound();
    const size_t first = size_t(start) + (start % 2 ? 1 : 0);  // a card frame begins here
    for (size_t k = first; k < first + 90; k += 2) {
        EXPECT_EQ(sound[2 * k + 1], sound[2 * k + 3]) << "each card frame holds two samples";
        EXPECT_LT(sound[2 * k + 1], sound[2 * k + 5]) << "the ramp rises frame by frame";
    }
}

TEST(Gf1Test, RenderingIsIdempotentUpToWhatIsDone) {
    Card card;
    card.Run();
    card.WaitSamples(100.5);
    card.Machine().FlushAudio();
    const size_t done = card.Sound().size();
    card.Gus().RenderUntil(0);
    card.Gus().RenderUntil(card.Machine().Now());
    card.Gus().RenderUntil(card.Machine().Now() - pc::kAudioSample * 10);
    EXPECT_EQ(card.Sound().size(), done);
    EXPECT_EQ(done, 2u * 101);
}

// Output rounding at the exact halves: a stopped voice at volume F000h (gain 2^-1 through pan
// 15) between bytes 0 and +-1 sounds fraction / 16 of an output step.
TEST(Gf1Test, OutputRoundsHalvesToEvenInBothMixers) {
    struct Case {
        int8_t next;
        uint32_t fraction;
        int16_t expected;
    };
    const Case cases[] = {{1, 8, 0},    {1, 24, 2},  {1, 40, 2}, {1, 56, 4},
                          {1, 7, 0},    {1, 9, 1},   {-1, 8, 0}, {-1, 24, -2},
                          {-1, 40, -2}, {-1, 9, -1}, {1, 0, 0},  {-1, 511, -32}};
    for (bool reference : {false, true}) {
        Card card;
        card.Gus().UseReferenceMixer(reference);
        card.Run();
        card.Select(0);
        card.Word(kVolume, 0xF000);
        card.Byte(kPan, 15);
        for (const Case& c : cases) {
            card.Poke(6001, uint8_t(c.next));
            card.Address(kPositionHigh, 6000, c.fraction);
            const int64_t k = card.NextSample();
            card.WaitSamples(2);
            EXPECT_EQ(card.Sound()[2 * size_t(k) + 1], c.expected)
                << (reference ? "reference" : "fast") << " " << int(c.next) << " x " << c.fraction
                << "/512";
        }
    }
}

// A program run with a card in the machine's settings finds it at the port "ULTRASND" names
// and is heard; without one the ports read FFh.
TEST(Gf1Test, AProgramRunFindsTheCardAtTheUltrasndPort) {
    for (bool present : {true, false}) {
        pc::MachineConfig config;
        config.gusPresent = present;
        config.environment["ULTRASND"] = "260,3,3,5,5";
        uint8_t readBack = 0;
        Collector sound;
        pc::RunHooks hooks;
        hooks.audio = {&sound};
        test::RunBare(
            config,
            [&] {
                auto select = [](uint8_t reg) { pc::Out8(0x363, reg); };
                select(0x43);
                pc::Out16(0x364, 300);
                select(0x44);
                pc::Out8(0x365, 0);
                pc::Out8(0x367, 0x40);
                readBack = pc::In8(0x367);
                select(0x4C);
                pc::Out8(0x365, 0x03);
                select(0x09);
                pc::Out16(0x364, kLevel64);
                select(0x0A);  // a stopped voice 0 on the byte at 300
                pc::Out16(0x364, 300 >> 7);
                select(0x0B);
                pc::Out16(0x364, (300 & 127) << 9);
                pc::CurrentMachine().Spend(100 * pc::kAudioSample);
            },
            hooks);
        EXPECT_EQ(readBack, present ? 0x40 : 0xFF);
        ASSERT_GE(sound.data.size(), 200u);
        EXPECT_EQ(sound.data[198] != 0, present) << "the card is heard";
    }
}

// --- the fast mixer against the reference --------------------------------------------------------

// Random voice set-ups, reprogrammed at random moments, some voices changed while they play:
// both mixers give the same samples and leave the voices in the same state.
TEST(Gf1Test, FastMixerAgreesWithTheReference) {
    Card fast, reference;
    reference.Gus().UseReferenceMixer(true);
    Card* cards[] = {&fast, &reference};
    std::mt19937 rng(1234);
    auto draw = [&](uint32_t n) { return uint32_t(rng() % n); };

    // Random bytes at the bottom, in the middle and at the top of card memory.
    std::vector<std::pair<uint32_t, uint8_t>> bytes;
    for (uint32_t a = 0; a < 6000; ++a) bytes.push_back({a, uint8_t(rng())});
    for (uint32_t a = 0xFF000; a < 0x100000; ++a) bytes.push_back({a, uint8_t(rng())});
    for (Card* c : cards) {
        c->Run(0x07);
        for (auto [a, v] : bytes) c->Poke(a, v);
    }

    auto randomAddress = [&]() -> uint32_t {
        switch (draw(4)) {
            case 0:
                return draw(6000);
            case 1:
                return 0xFF000 + draw(0x1000);
            case 2:
                return draw(16);
            default:
                return 0xFFFF0 + draw(16);
        }
    };
    for (int setup = 0; setup < 400; ++setup) {
        const int changes = 1 + int(draw(8));
        for (int i = 0; i < changes; ++i) {
            const int voice = int(draw(32));
            const uint32_t start = randomAddress();
            const uint32_t length = draw(3) == 0 ? draw(4) : draw(3000);
            const uint32_t end = (draw(8) == 0 ? start - draw(5) : start + length) & 0xFFFFF;
            const uint32_t position = draw(4) == 0 ? randomAddress() : start + draw(length + 2);
            uint16_t frequency;
            switch (draw(4)) {
                case 0:
                    frequency = uint16_t(draw(4));
                    break;
                case 1:
                    frequency = uint16_t(rng());
                    break;
                default:
                    frequency = uint16_t(draw(4096));
                    break;
            }
            const uint16_t volume = draw(3) == 0 ? 0 : uint16_t(rng());
            const uint8_t pan = uint8_t(draw(16));
            const uint8_t control = uint8_t(draw(256) & (draw(3) == 0 ? 0xFF : 0x7C));
            const uint32_t fractions[3] = {draw(512), draw(512), draw(512)};
            const bool whole = draw(3) != 0;
            const uint8_t activeVoices = uint8_t(draw(10) == 0 ? draw(256) : 0xCD);
            const uint8_t reset = draw(30) == 0 ? uint8_t(draw(8)) : 0x07;
            for (Card* c : cards) {
                c->Select(voice);
                if (whole) {
                    c->Address(kLoopStartHigh, start, fractions[0]);
                    c->Address(kEndHigh, end, fractions[1]);
                    c->Address(kPositionHigh, position & 0xFFFFF, fractions[2]);
                }
                c->Word(kFrequency, frequency);
                c->Word(kVolume, volume);
                c->Byte(kPan, pan);
                c->Byte(kControl, control);
                c->Byte(kActiveVoices, activeVoices);
                c->Byte(0x4C, reset);
            }
        }
        const double wait = draw(4) == 0 ? draw(5) + draw(1000) / 1000.0 : draw(3000);
        for (Card* c : cards) c->WaitSamples(wait);
        for (int v = 0; v < 32; ++v) {
            uint32_t state[2][3];
            for (int i = 0; i < 2; ++i) {
                cards[i]->Select(v);
                state[i][0] = cards[i]->ReadByte(kRead | kControl);
                state[i][1] = cards[i]->ReadAddress(kPositionHigh);
                state[i][2] = cards[i]->ReadByte(0x8F);
            }
            ASSERT_EQ(state[0][0], state[1][0]) << "set-up " << setup << " voice " << v;
            ASSERT_EQ(state[0][1], state[1][1]) << "set-up " << setup << " voice " << v;
            ASSERT_EQ(state[0][2], state[1][2]) << "set-up " << setup << " voice " << v;
        }
    }
    const auto& a = fast.Sound();
    const auto& b = reference.Sound();
    ASSERT_EQ(a.size(), b.size());
    size_t differences = 0, loud = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        differences += a[i] != b[i];
        loud += a[i] != 0;
    }
    EXPECT_EQ(differences, 0u);
    EXPECT_GT(loud, a.size() / 2) << "the set-ups make sound";
}

}  // namespace
