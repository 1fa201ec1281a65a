// The host's output stage: every 16-bit sample times the gain, to the nearest, saturated at the
// 16-bit limits instead of wrapping; the line out's coupling (an offset decays with its time
// constant, the response from 40 Hz up is flat, a sound that ends on an offset ends on silence);
// and every sink gets the same samples at the same place.
#include "host/output_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

TEST(OutputStageTest, EverySampleIsTheGainTimesItRoundedAndSaturated) {
    const double gain = host::kOutputGainQ8 / 256.0;
    int previous = INT16_MIN;
    for (int in = INT16_MIN; in <= INT16_MAX; ++in) {
        const double exact = std::floor(in * gain + 0.5);
        const int expected = int(std::fmin(INT16_MAX, std::fmax(INT16_MIN, exact)));
        const int out = host::OutputStageSample(int64_t(in) * 65536);
        ASSERT_EQ(out, expected) << in;
        ASSERT_GE(out, previous) << "never wraps: " << in;
        previous = out;
    }
    EXPECT_GT(gain, 1.0) << "the stage makes up for the card's headroom";
    EXPECT_EQ(host::OutputStageSample(int64_t(INT16_MAX) * 65536), INT16_MAX);
    EXPECT_EQ(host::OutputStageSample(int64_t(INT16_MIN) * 65536), INT16_MIN);
    // The coupling's swing of twice the card's range saturates too.
    EXPECT_EQ(host::OutputStageSample(int64_t(1) << 32), INT16_MAX);
    EXPECT_EQ(host::OutputStageSample(-(int64_t(1) << 32)), INT16_MIN);
}

class Recorder : public pc::AudioSink {
  public:
    void Samples(int64_t firstSample, const int16_t* stereo, size_t frames) override {
        firsts.push_back(firstSample);
        samples.insert(samples.end(), stereo, stereo + 2 * frames);
    }
    void Finish() override { finished = true; }
    std::vector<int64_t> firsts;
    std::vector<int16_t> samples;
    bool finished = false;
};

TEST(OutputStageTest, EverySinkHearsTheSameAmplifiedSound) {
    host::OutputStage stage;
    EXPECT_TRUE(stage.Empty());
    Recorder a, b;
    stage.Add(&a);
    stage.Add(&b);
    EXPECT_FALSE(stage.Empty());
    const std::vector<int16_t> first = {100, -100, 20000, -20000};
    const std::vector<int16_t> second = {7, -7};
    stage.Samples(50, first.data(), 2);
    stage.Samples(52, second.data(), 1);
    stage.Finish();
    // Each side through a coupling of its own, then the settle tail with the last level held.
    host::LineOutCoupling left, right;
    std::vector<int16_t> input = first;
    input.insert(input.end(), second.begin(), second.end());
    for (size_t i = 0; i < host::kSettleFrames; ++i) input.insert(input.end(), {7, -7});
    std::vector<int16_t> expected;
    for (size_t i = 0; i < input.size(); ++i) {
        expected.push_back(host::OutputStageSample((i % 2 ? right : left).Next(input[i])));
    }
    for (const Recorder* r : {&a, &b}) {
        EXPECT_EQ(r->samples, expected);
        EXPECT_EQ(r->firsts, (std::vector<int64_t>{50, 52, 53}));
        EXPECT_TRUE(r->finished);
    }
}

constexpr double kRate = 44100;

// The stage's output for a mono input on both sides (the left side of what it gives).
std::vector<int16_t> Through(host::OutputStage& stage, Recorder& out,
                             const std::vector<int16_t>& mono, bool finish) {
    std::vector<int16_t> stereo;
    for (int16_t v : mono) stereo.insert(stereo.end(), {v, v});
    stage.Add(&out);
    stage.Samples(0, stereo.data(), mono.size());
    if (finish) stage.Finish();
    std::vector<int16_t> left;
    for (size_t i = 0; i < out.samples.size(); i += 2) {
        EXPECT_EQ(out.samples[i], out.samples[i + 1]);
        left.push_back(out.samples[i]);
    }
    return left;
}

TEST(OutputStageTest, AnOffsetDecaysWithTheCouplingsTimeConstant) {
    host::OutputStage stage;
    Recorder out;
    const std::vector<int16_t> left =
        Through(stage, out, std::vector<int16_t>(44100, 10000), false);
    EXPECT_EQ(left[0], 20000) << "the step passes at once, times the gain";
    // Where the output falls to 1/e of the step: 47.0 ms for 3.386 Hz.
    const auto below = std::find_if(left.begin(), left.end(),
                                    [](int16_t v) { return v < 20000 * std::exp(-1.0); });
    const double tauMs = double(below - left.begin()) / kRate * 1000;
    EXPECT_NEAR(tauMs, 1000 / (2 * 3.14159265358979 * host::kLineOutCornerHz), 0.05);
    EXPECT_NEAR(tauMs, 47.0, 0.1);
    EXPECT_EQ(left.back(), 0) << "after a second the offset is gone";
}

TEST(OutputStageTest, FromFortyHertzUpTheLevelIsWithinATenthOfADecibel) {
    // dB of the output's level against the input's times the gain, over the second second of
    // a sine (whole cycles for a whole number of hertz; the first second lets the start settle).
    auto gainDb = [](double hz) {
        host::OutputStage stage;
        Recorder out;
        std::vector<int16_t> sine(2 * 44100);
        for (size_t n = 0; n < sine.size(); ++n) {
            sine[n] = int16_t(std::lround(8000 * std::sin(2 * 3.14159265358979 * hz * n / kRate)));
        }
        const std::vector<int16_t> left = Through(stage, out, sine, false);
        double in = 0, outEnergy = 0;
        for (size_t n = 44100; n < sine.size(); ++n) {
            in += 4.0 * sine[n] * sine[n];
            outEnergy += double(left[n]) * left[n];
        }
        return 10 * std::log10(outEnergy / in);
    };
    for (double hz : {40.0, 63.0, 100.0, 1000.0, 10000.0, 20000.0}) {
        EXPECT_NEAR(gainDb(hz), 0.0, 0.1) << hz << " Hz";
    }
    // Below, the corner: 3 Hz falls by 20 log10(3 / sqrt(3^2 + 3.386^2)) = -3.57 dB.
    EXPECT_NEAR(gainDb(3), -3.57, 0.05);
}

TEST(OutputStageTest, ASoundThatEndsOnAnOffsetEndsOnSilence) {
    // A tone, then the voices stop and hold the card's largest offset of the show's music.
    std::vector<int16_t> sound;
    for (int n = 0; n < 4410; ++n) {
        sound.push_back(
            int16_t(std::lround(6000 * std::sin(2 * 3.14159265358979 * 440 * n / kRate))));
    }
    sound.insert(sound.end(), 441, 3979);
    host::OutputStage stage;
    Recorder out;
    const std::vector<int16_t> left = Through(stage, out, sound, true);
    ASSERT_EQ(left.size(), sound.size() + host::kSettleFrames);
    EXPECT_GT(std::abs(left[sound.size() - 1]), 2000) << "10 ms after the stop the offset is there";
    for (size_t n = left.size() - 100; n < left.size(); ++n) {
        ASSERT_LE(std::abs(left[n]), 2) << "the tail's end, sample " << n;
    }
    // The tail falls smoothly: no step between one sample and the next larger than the tone's.
    for (size_t n = sound.size(); n < left.size(); ++n) {
        ASSERT_LE(std::abs(left[n] - left[n - 1]), 200) << n;
    }
}

TEST(OutputStageTest, ARunThatStartsAgainStartsDischarged) {
    const std::vector<int16_t> offset(2 * 100, 3000);
    host::OutputStage stage;
    Recorder out;
    stage.Add(&out);
    stage.Samples(0, offset.data(), 100);
    const std::vector<int16_t> first = out.samples;
    stage.Samples(0, offset.data(), 100);  // the machine ran again from its start
    EXPECT_EQ(std::vector<int16_t>(out.samples.begin() + 200, out.samples.end()), first);
}

TEST(OutputStageTest, ARunHeardFromAMomentSoundsThereAsAStraightRun) {
    // A rising offset, so that the coupling's state at frame 300 depends on all before it.
    std::vector<int16_t> sound(2 * 400);
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = int16_t(10 * i - (i % 2) * 5000);
    host::OutputStage straight, sought;
    Recorder all, after;
    straight.Add(&all);
    sought.Add(&after);
    straight.Samples(0, sound.data(), 400);
    sought.Samples(0, sound.data(), 120);  // the first run, watched up to a seek
    sought.HearFrom(300);
    sought.Samples(0, sound.data(), 250);  // the next run from its start, unheard up to 300
    sought.Samples(250, sound.data() + 500, 150);
    ASSERT_EQ(after.firsts, (std::vector<int64_t>{0, 300}));
    EXPECT_EQ(std::vector<int16_t>(after.samples.begin() + 240, after.samples.end()),
              std::vector<int16_t>(all.samples.begin() + 600, all.samples.end()));
}

TEST(OutputStageTest, NoSoundNoTail) {
    host::OutputStage stage;
    Recorder out;
    stage.Add(&out);
    stage.Finish();
    EXPECT_TRUE(out.samples.empty());
    EXPECT_TRUE(out.finished);
}

}  // namespace
