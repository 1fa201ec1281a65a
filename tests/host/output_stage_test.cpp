// The host's output stage: every 16-bit sample times the gain, to the nearest, saturated at the
// 16-bit limits instead of wrapping; and every sink gets the same amplified samples at the same
// place.
#include "host/output_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(OutputStageTest, EverySampleIsTheGainTimesItRoundedAndSaturated) {
    const double gain = host::kOutputGainQ8 / 256.0;
    int previous = INT16_MIN;
    for (int in = INT16_MIN; in <= INT16_MAX; ++in) {
        const double exact = std::floor(in * gain + 0.5);
        const int expected = int(std::fmin(INT16_MAX, std::fmax(INT16_MIN, exact)));
        const int out = host::OutputStageSample(int16_t(in));
        ASSERT_EQ(out, expected) << in;
        ASSERT_GE(out, previous) << "never wraps: " << in;
        previous = out;
    }
    EXPECT_GT(gain, 1.0) << "the stage makes up for the card's headroom";
    EXPECT_EQ(host::OutputStageSample(INT16_MAX), INT16_MAX);
    EXPECT_EQ(host::OutputStageSample(INT16_MIN), INT16_MIN);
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
    std::vector<int16_t> expected;
    for (int16_t s : first) expected.push_back(host::OutputStageSample(s));
    for (int16_t s : second) expected.push_back(host::OutputStageSample(s));
    for (const Recorder* r : {&a, &b}) {
        EXPECT_EQ(r->samples, expected);
        EXPECT_EQ(r->firsts, (std::vector<int64_t>{50, 52}));
        EXPECT_TRUE(r->finished);
    }
}

}  // namespace
