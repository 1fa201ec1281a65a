// The show's player on the emulated GUS against an independent player: openmpt123 renders the
// module converted to the standard format. The test module keeps to the commands whose rules
// agree with the standard ones (see below); each channel is rendered alone, and its note onsets
// and pitches are compared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "tests/music/module_render.h"
#include "tools/lib/module_format.h"

namespace {

using tools::Module;
using tools::ModuleCell;
using tools::NoteField;

constexpr double kRate_hz = 44100;
constexpr int kCycleBytes = 16;  // every sample is a sine of 16 bytes a cycle

// Periods of a note field in the two players' terms.
uint16_t Period(int finetune, int note) {
    return tools::kPeriodTable[finetune][note];
}

std::vector<int8_t> Sine(size_t bytes, double amplitude, double decayBytes) {
    std::vector<int8_t> data(bytes);
    for (size_t k = 0; k < bytes; ++k) {
        // Half a byte off the zero crossings, so that no byte is 0.
        const double phase = 2 * M_PI * (double(k) + 0.5) / kCycleBytes;
        const double envelope = decayBytes > 0 ? std::exp(-double(k) / decayBytes) : 1.0;
        data[k] = int8_t(std::lround(amplitude * envelope * std::sin(phase)));
    }
    return data;
}

// The test module. Channels 0..2 carry the commands, channel 2 also the song's flow and tempo;
// channel 3 carries plain notes, each cut after a few ticks, for the pitch comparison.
//
// Left out, because their rules differ from the standard ones: slides past 113 or 856 (our
// limits are 56 and 1,500), vibrato after the first note of a channel (our position is kept
// across notes), 900 and 9xx past the sample's end, 0xy, 6xy, 7xx, 8xx and E8x; also 3xx with a
// sample number (whose volume we do not write on its row), 5xy with a note (which we start),
// Axy with both nibbles, EAx and EBx past 64 or 0, E9x without a note, F00 and tempos below 48,
// and a jump backwards (a standard player ends the song there, ours goes on).
struct TestModule {
    Module module;
    // Channel 3's notes in the order they play: the period each one plays at.
    std::vector<int> channel3Periods;
};

TestModule BuildTestModule() {
    TestModule t;
    Module& m = t.module;
    m.songLength = 3;
    m.orders[0] = 0;
    m.orders[1] = 1;
    m.orders[2] = 2;
    m.patterns.assign(3, tools::EmptyPattern(4));
    m.Sample(1).data = Sine(16000, 110, 150);  // decaying: every note starts with a step up
    m.Sample(1).volume = 50;
    m.Sample(2).data = Sine(6000, 90, 150);
    m.Sample(2).volume = 40;
    for (int n : {3, 4}) {
        m.Sample(n).data = Sine(1600, 100, 0);  // a steady tone, looped whole
        m.Sample(n).loopEnd = 1600;
        m.Sample(n).volume = 48;
    }
    m.Sample(4).finetune = 3;
    tools::LayOutSamples(m);
    auto note = [](int finetune, int index) { return NoteField(finetune, index); };

    // Position 0: speed 6, tempo 125.
    const ModuleCell channel0[] = {
        {1, note(0, 12), 0xC, 0x30}, {1, note(0, 13), 0x1, 0x02}, {1, note(0, 14), 0x2, 0x03},
        {1, note(0, 12), 0xE, 0x93}, {1, note(0, 15), 0x9, 0x02}, {1, note(0, 16), 0xA, 0x02},
        {1, note(0, 17), 0xE, 0xC3}, {1, note(0, 18), 0xE, 0x13}, {1, note(0, 19), 0xE, 0x23},
        {1, note(0, 20), 0xE, 0xA4}, {1, note(0, 21), 0xE, 0xB8}, {1, note(0, 22), 0, 0},
        {0, note(0, 21), 0x3, 0x10}, {1, note(0, 12), 0x4, 0x46}, {1, note(0, 14), 0xC, 0x20},
        {1, note(0, 10), 0x0, 0x00}};
    for (int i = 0; i < 16; ++i) m.Cell(0, 4 * i, 0) = channel0[i];
    for (int i = 0; i < 8; ++i) {
        m.Cell(0, 2 + 8 * i, 1) = {2, note(0, 5 + i), uint8_t(i == 3 ? 0xE : 0),
                                   uint8_t(i == 3 ? 0x93 : 0)};
    }
    m.Cell(0, 6, 2) = {2, note(8, 1), 0, 0};
    m.Cell(0, 30, 2) = {2, note(0, 1), 0xA, 0x10};
    for (int i = 1; i <= 34; ++i) {
        m.Cell(0, i - 1, 3) = {3, note(0, i), 0xE, 0xC4};
        t.channel3Periods.push_back(Period(0, i));
    }

    // Position 1: speed 3, a pattern loop over rows 16..23, tempo 150 from row 40, a break from
    // row 62 to row 0 of the next position.
    m.Cell(1, 0, 2) = {0, 0, 0xF, 0x03};
    m.Cell(1, 16, 2) = {0, 0, 0xE, 0x60};
    m.Cell(1, 23, 2) = {0, 0, 0xE, 0x62};
    m.Cell(1, 40, 2) = {0, 0, 0xF, 150};
    m.Cell(1, 62, 2) = {0, 0, 0xD, 0x00};
    for (int r : {4, 28, 48}) m.Cell(1, r, 2) = {1, note(0, 8 + r / 8), 0, 0};
    for (int i = 0; i < 16; ++i) {
        m.Cell(1, 4 * i, 0) = {1, note(0, 12 + i % 8), uint8_t(i == 1 ? 0xE : 0),
                               uint8_t(i == 1 ? 0x92 : 0)};
        m.Cell(1, 4 * i + 2, 1) = {2, note(0, 20 - i % 6), 0, 0};
    }
    std::vector<int> rows;  // the rows of position 1 in playing order
    for (int r = 0; r < 24; ++r) rows.push_back(r);
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = 16; r < 24; ++r) rows.push_back(r);
    }
    for (int r = 24; r <= 62; ++r) rows.push_back(r);
    for (int r = 0; r < 64; r += 2) m.Cell(1, r, 3) = {3, note(0, 2 + r / 2), 0xE, 0xC2};
    for (int r : rows) {
        if (r % 2 == 0) t.channel3Periods.push_back(Period(0, 2 + r / 2));
    }

    // Position 2: speed 6, tempo 150, back to tempo 125 at row 32; channel 3 plays finetune +3.
    m.Cell(2, 0, 2) = {0, 0, 0xF, 0x06};
    m.Cell(2, 32, 2) = {0, 0, 0xF, 0x7D};
    for (int r : {8, 20, 40, 56}) m.Cell(2, r, 2) = {2, note(0, 30 - r / 4), 0, 0};
    for (int i = 0; i < 8; ++i) {
        m.Cell(2, 8 * i, 0) = {1, note(0, 24 - i), uint8_t(i == 2 ? 0x1 : 0),
                               uint8_t(i == 2 ? 0x01 : 0)};
        m.Cell(2, 8 * i + 4, 1) = {2, note(0, 3 + 2 * i), 0, 0};
    }
    // Only the notes that openmpt123 plays at the table's period: it takes some finetuned
    // periods (and 113 at finetune 0) a quarter or a half off, up to 0.43 % in pitch.
    const int finetuned[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                             14, 15, 17, 18, 20, 21, 22, 23, 27, 29, 30, 32};
    int row = 0;
    for (int i : finetuned) {
        m.Cell(2, row++, 3) = {4, note(3, i), 0xE, 0xC4};
        t.channel3Periods.push_back(Period(3, i));
    }
    return t;
}

// Channel c alone: the other channels keep only the song's flow and tempo commands.
Module OneChannel(const Module& m, int channel) {
    Module one = m;
    for (tools::ModulePattern& pattern : one.patterns) {
        for (int row = 0; row < 64; ++row) {
            for (int c = 0; c < one.channelCount; ++c) {
                if (c == channel) continue;
                ModuleCell& cell = pattern[size_t(row * one.channelCount + c)];
                const bool flow = cell.effect == 0xB || cell.effect == 0xD || cell.effect == 0xF ||
                                  (cell.effect == 0xE && cell.param >> 4 == 6);
                cell = flow ? ModuleCell{0, 0, cell.effect, cell.param} : ModuleCell{};
            }
        }
    }
    return one;
}

// Note onsets: 1 ms blocks whose level is at least twice that of the block 4 ms before (and
// above a floor of 2 % of the loudest block); one onset per 25 ms at most. Before the signal
// is silence.
std::vector<double> Onsets(const std::vector<float>& x, double from_s) {
    const size_t block = 44;
    std::vector<double> level;
    for (size_t at = 0; at + block <= x.size(); at += block) {
        double sum = 0;
        for (size_t i = at; i < at + block; ++i) sum += double(x[i]) * x[i];
        level.push_back(std::sqrt(sum / block));
    }
    const double floor = 0.02 * *std::max_element(level.begin(), level.end());
    std::vector<double> onsets;
    double last = -1;
    for (size_t k = 0; k < level.size(); ++k) {
        const double t = double(k * block) / kRate_hz;
        const double before = k >= 4 ? level[k - 4] : 0.0;
        if (level[k] > floor && level[k] > 2 * before && t - last > 0.025 && t >= from_s) {
            onsets.push_back(t - from_s);
            last = t;
        }
    }
    return onsets;
}

// The tone's frequency from its zero crossings (a straight line through their times) between
// two sample indices.
double ToneFrequency(const std::vector<float>& x, size_t from, size_t to) {
    std::vector<double> times;
    for (size_t i = from + 1; i < to && i < x.size(); ++i) {
        if ((x[i - 1] < 0) != (x[i] < 0)) {
            times.push_back(double(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
        }
    }
    const double n = double(times.size());
    if (n < 4) return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t k = 0; k < times.size(); ++k) {
        sx += double(k);
        sy += times[k];
        sxx += double(k) * double(k);
        sxy += double(k) * times[k];
    }
    const double halfPeriod = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return kRate_hz / (2 * halfPeriod);
}

// Where a tone that starts at `start` ends: the first 1 ms block below a tenth of its level.
size_t ToneEnd(const std::vector<float>& x, size_t start) {
    const size_t block = 44;
    auto level = [&](size_t at) {
        double sum = 0;
        for (size_t i = at; i < at + block && i < x.size(); ++i) sum += double(x[i]) * x[i];
        return std::sqrt(sum / block);
    };
    const double onset = level(start + 2 * block);
    size_t at = start + 2 * block;
    while (at + block < x.size() && level(at) > 0.1 * onset) at += block;
    return at;
}

class OpenMptCompareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::OpenMptInstalled()) GTEST_SKIP() << "openmpt123 is not installed";
    }
    std::string TempPath(const std::string& name) {
        return (std::filesystem::temp_directory_path() /
                ("quenmar-" + std::to_string(::getpid()) + "-" + name))
            .string();
    }
};

TEST_F(OpenMptCompareTest, EachChannelsOnsetsAndPitchesAgree) {
    const TestModule t = BuildTestModule();
    for (int channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        const Module one = OneChannel(t.module, channel);
        std::vector<std::string> warnings;
        std::vector<float> theirs;
        const std::string path = TempPath("compare.mod");
        ASSERT_TRUE(
            test::RenderWithOpenMpt(tools::ConvertToStandardModule(one, warnings), path, theirs));
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        const double length_s = test::OpenMptDuration_s(path);
        std::filesystem::remove(path);
        ASSERT_GT(length_s, 10.0);
        const test::ShowRender ours =
            test::RenderWithShowPlayer(tools::SerializeModule(one), length_s + 0.5);

        // Onsets within one tick (at most 1/50 s here, 1/60 s at tempo 150).
        const std::vector<double> theirOnsets = Onsets(theirs, 0);
        std::vector<double> ourOnsets = Onsets(ours.mono, ours.songStart_s);
        // Ours goes on into the song's repeat: only the onsets of one pass count.
        while (!ourOnsets.empty() && ourOnsets.back() > length_s - 0.01) ourOnsets.pop_back();
        ASSERT_EQ(ourOnsets.size(), theirOnsets.size());
        ASSERT_GE(ourOnsets.size(), 6u);
        double worstOnset_s = 0;
        for (size_t i = 0; i < ourOnsets.size(); ++i) {
            EXPECT_NEAR(ourOnsets[i], theirOnsets[i], 1.0 / 60) << "onset " << i;
            worstOnset_s = std::max(worstOnset_s, std::abs(ourOnsets[i] - theirOnsets[i]));
        }
        std::printf("channel %d: %zu onsets, at most %.1f ms apart\n", channel, ourOnsets.size(),
                    1000 * worstOnset_s);

        if (channel != 3) continue;
        // Pitches, once the two known differences are taken out: our periods follow a clock
        // of 7,159,090 / 2 Hz where the standard player's follow 3,546,895 Hz, and the card
        // steps through a sample in 1/512 of a byte per output sample.
        ASSERT_EQ(ourOnsets.size(), t.channel3Periods.size());
        double worstPitch = 0;
        for (size_t i = 0; i < ourOnsets.size(); ++i) {
            const int p = t.channel3Periods[i];
            const size_t oursAt = size_t((ours.songStart_s + ourOnsets[i]) * kRate_hz);
            const size_t theirsAt = size_t(theirOnsets[i] * kRate_hz);
            // From 5 ms after the onset to 3 ms before the cut.
            const double f1 =
                ToneFrequency(ours.mono, oursAt + 220, ToneEnd(ours.mono, oursAt) - 132);
            const double f2 =
                ToneFrequency(theirs, theirsAt + 220, ToneEnd(theirs, theirsAt) - 132);
            const double cardRate = kRate_hz * (GusFrequencyControl(uint16_t(p)) / 2) / 512.0;
            const double standardRate = 3546895.0 / p;
            worstPitch = std::max(worstPitch, std::abs((f1 / f2) / (cardRate / standardRate) - 1));
            EXPECT_NEAR((f1 / f2) / (cardRate / standardRate), 1.0, 0.002)
                << "note " << i << ", period " << p << ": " << f1 << " Hz against " << f2;
            EXPECT_NEAR(f1 * kCycleBytes / cardRate, 1.0, 0.002) << "note " << i;
        }
        std::printf("channel 3: %zu pitches, at most %.3f %% apart\n", ourOnsets.size(),
                    100 * worstPitch);
    }
}

}  // namespace
