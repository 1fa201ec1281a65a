// The ring between the machine's sound and the audio device: what is played, when it waits,
// how it follows a device whose clock drifts, and which machine time it says is being heard.
#include "host/live_audio.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kDevice = 512;
constexpr int64_t kSecond_ns = 1'000'000'000;

pc::MachineConfig RealTimeConfig() {
    pc::MachineConfig config;
    config.realTime = true;  // the clock runs; no program, so no timer thread
    return config;
}

// Frames whose left sample is their index (mod 2^15) and right sample its negation.
void Push(host::LiveAudio& audio, int64_t first, int64_t count) {
    std::vector<int16_t> stereo(size_t(2 * count));
    for (int64_t i = 0; i < count; ++i) {
        stereo[size_t(2 * i)] = int16_t((first + i) & 0x7FFF);
        stereo[size_t(2 * i + 1)] = int16_t(-((first + i) & 0x7FFF));
    }
    audio.Samples(first, stereo.data(), size_t(count));
}

std::vector<int16_t> Take(host::LiveAudio& audio, int64_t host_ns, int frames = kDevice) {
    std::vector<int16_t> out(size_t(2 * frames), 12345);
    audio.Fill(out.data(), frames, host_ns);
    return out;
}

bool Silent(const std::vector<int16_t>& out) {
    for (int16_t v : out) {
        if (v != 0) return false;
    }
    return true;
}

TEST(LiveAudioTest, AMachineInVirtualTimeIsNotHeard) {
    pc::Machine machine{pc::MachineConfig{}};
    host::LiveAudio audio(kDevice);
    audio.SetMachine(&machine);
    Push(audio, 0, 4000);
    EXPECT_TRUE(Silent(Take(audio, kSecond_ns)));
    EXPECT_FALSE(audio.HeardTime(kSecond_ns).has_value());
}

TEST(LiveAudioTest, WaitsForItsTargetThenPlaysEverySampleInOrder) {
    pc::Machine machine(RealTimeConfig());
    host::LiveAudio audio(kDevice);
    audio.SetMachine(&machine);
    const int64_t target = audio.TargetFill();
    Push(audio, 1000, target - 1);
    EXPECT_TRUE(Silent(Take(audio, kSecond_ns))) << "below the target: still priming";
    Push(audio, 1000 + target - 1, 1);
    int64_t expected = 1000;
    for (int call = 0; call < 6; ++call) {
        if (call > 0) Push(audio, 1000 + target + (call - 1) * kDevice, kDevice);
        const std::vector<int16_t> out = Take(audio, kSecond_ns);
        for (int i = 0; i < kDevice; ++i, ++expected) {
            ASSERT_EQ(out[size_t(2 * i)], int16_t(expected & 0x7FFF)) << call << " " << i;
            ASSERT_EQ(out[size_t(2 * i + 1)], int16_t(-(expected & 0x7FFF)));
        }
    }
    EXPECT_EQ(audio.Underruns(), 0);
}

TEST(LiveAudioTest, RunningDryGivesSilenceAndPrimesAgain) {
    pc::Machine machine(RealTimeConfig());
    host::LiveAudio audio(kDevice);
    audio.SetMachine(&machine);
    Push(audio, 0, audio.TargetFill());
    Take(audio, kSecond_ns);
    Take(audio, kSecond_ns);
    EXPECT_EQ(audio.Underruns(), 0);
    EXPECT_TRUE(Silent(Take(audio, kSecond_ns))) << "nothing left";
    EXPECT_EQ(audio.Underruns(), 1);
    Push(audio, audio.TargetFill(), 200);
    EXPECT_TRUE(Silent(Take(audio, kSecond_ns))) << "waits for a full target again";
}

// A producer at 44,100 x (1 + drift) frames per second against a device at exactly 44,100.
struct DriftResult {
    int64_t minFill, maxFill, underruns, adjustments;
};
DriftResult RunDrift(double drift) {
    pc::Machine machine(RealTimeConfig());
    host::LiveAudio audio(kDevice);
    audio.SetMachine(&machine);
    int64_t pushed = 0;
    double owed = 0;
    DriftResult r{INT64_MAX, 0, 0, 0};
    Push(audio, 0, audio.TargetFill());
    pushed = audio.TargetFill();
    for (int call = 0; call < 60 * 44100 / kDevice; ++call) {  // a minute
        owed += kDevice * (1 + drift);
        const int64_t n = int64_t(owed);
        owed -= double(n);
        Push(audio, pushed, n);
        pushed += n;
        Take(audio, call * kSecond_ns / 86);
        if (call > 100) {
            r.minFill = std::min(r.minFill, audio.Buffered());
            r.maxFill = std::max(r.maxFill, audio.Buffered());
        }
    }
    r.underruns = audio.Underruns();
    r.adjustments = audio.Adjustments();
    return r;
}

TEST(LiveAudioTest, FollowsADeviceWhoseClockDrifts) {
    for (double drift : {1e-3, -1e-3, 1e-4, -1e-4}) {
        const DriftResult r = RunDrift(drift);
        EXPECT_EQ(r.underruns, 0) << drift;
        EXPECT_GT(r.adjustments, 0) << drift;
        // Without correction a minute at 0.1 % would move the fill by 2,646 frames.
        EXPECT_LT(r.maxFill - r.minFill, 1200) << drift;
    }
}

TEST(LiveAudioTest, SkipsTheBacklogAfterAStall) {
    pc::Machine machine(RealTimeConfig());
    host::LiveAudio audio(kDevice);
    audio.SetMachine(&machine);
    Push(audio, 0, audio.TargetFill());
    Take(audio, kSecond_ns);
    Push(audio, audio.TargetFill(), 20000);  // the device stood still for 0.45 s
    const std::vector<int16_t> out = Take(audio, 2 * kSecond_ns);
    const int64_t end = audio.TargetFill() + 20000;
    EXPECT_EQ(out[0], int16_t((end - audio.TargetFill()) & 0x7FFF)) << "late by the target only";
    EXPECT_EQ(audio.Adjustments(), 1);
}

TEST(LiveAudioTest, HeardTimeLagsTheHandedBufferByOneDeviceBuffer) {
    pc::Machine machine(RealTimeConfig());
    host::LiveAudio audio(kDevice);
    audio.SetMachine(&machine);
    EXPECT_FALSE(audio.HeardTime(0).has_value()) << "nothing handed yet";
    const int64_t first = 44100;
    Push(audio, first, audio.TargetFill());
    const int64_t t = 5 * kSecond_ns;
    Take(audio, t);
    EXPECT_EQ(audio.HeardTime(t), pc::Time(first - kDevice) * pc::kAudioSample);
    // Ten milliseconds on: 441 frames further.
    EXPECT_EQ(audio.HeardTime(t + 10'000'000), pc::Time(first - kDevice + 441) * pc::kAudioSample);
    // Never beyond what was handed; nothing once the device has been quiet for long.
    EXPECT_EQ(audio.HeardTime(t + 100'000'000), pc::Time(first + kDevice) * pc::kAudioSample);
    EXPECT_FALSE(audio.HeardTime(t + kSecond_ns).has_value());
}

TEST(LiveAudioTest, ADeviceThatAsksLateDoesNotMakeTheHeardTimeRunBack) {
    pc::Machine machine(RealTimeConfig());
    host::LiveAudio audio(kDevice);
    audio.SetMachine(&machine);
    const int64_t first = 44100;
    Push(audio, first, audio.TargetFill());
    const int64_t t = 5 * kSecond_ns;
    Take(audio, t);
    // The next request comes 15 ms on instead of 11.6: the first buffer has played through
    // into the second.
    const int64_t late = t + 15'000'000;
    const pc::Time before = *audio.HeardTime(late);
    EXPECT_EQ(before, pc::Time(first - kDevice + 661) * pc::kAudioSample);
    Take(audio, late);
    EXPECT_EQ(audio.HeardTime(late), before);
    // It moves on again once the new buffer's estimate passes it.
    EXPECT_EQ(audio.HeardTime(late + 10'000'000), pc::Time(first + 441) * pc::kAudioSample);
}

TEST(LiveAudioTest, TheVolumeScalesWhatTheDeviceTakesAndMuteSilencesIt) {
    pc::Machine machine(RealTimeConfig());
    host::LiveAudio audio(kDevice);
    audio.SetMachine(&machine);
    const int64_t target = audio.TargetFill();
    Push(audio, 0, target);
    struct Case {
        double dB;
        bool muted;
        int32_t gainQ16;  // 65536ths
    } cases[] = {{0, false, 65536}, {-6, false, 32846}, {12, false, 260904}, {-6, true, 0}};
    int64_t index = 0;
    for (const Case& c : cases) {
        if (index > 0) Push(audio, target + index - kDevice, kDevice);
        audio.SetVolume(c.dB, c.muted);
        EXPECT_EQ(audio.GainQ16(), c.gainQ16) << c.dB;
        const std::vector<int16_t> out = Take(audio, kSecond_ns);
        for (int i = 0; i < kDevice; ++i, ++index) {
            const int64_t x = index & 0x7FFF;
            // Times the gain to the nearest, saturated at the 16-bit limits.
            const int64_t left = std::min<int64_t>((x * c.gainQ16 + 32768) >> 16, 32767);
            const int64_t right = std::max<int64_t>((-x * c.gainQ16 + 32768) >> 16, -32768);
            ASSERT_EQ(out[size_t(2 * i)], left) << c.dB << " " << i;
            ASSERT_EQ(out[size_t(2 * i + 1)], right) << c.dB << " " << i;
        }
    }
}

TEST(LiveAudioTest, AnotherMachinesSoundIsNotTakenForTheOldOnesHeardTime) {
    pc::Machine machine(RealTimeConfig());
    host::LiveAudio audio(kDevice);
    audio.SetMachine(&machine);
    Push(audio, 441000, audio.TargetFill());  // 10 s in
    const int64_t t = 5 * kSecond_ns;
    Take(audio, t);
    ASSERT_TRUE(audio.HeardTime(t).has_value());
    // A seek back to 1 s: until the device takes the new machine's frames, nothing is known
    // of what is heard; then the time is the new one's, well below the old.
    Push(audio, 44100, kDevice);
    EXPECT_FALSE(audio.HeardTime(t).has_value());
    Take(audio, t + 11'000'000);  // the old machine's last frames
    EXPECT_FALSE(audio.HeardTime(t + 11'000'000).has_value());
    Push(audio, 44100 + kDevice, audio.TargetFill());
    Take(audio, t + 22'000'000);
    const std::optional<pc::Time> heard = audio.HeardTime(t + 22'000'000);
    ASSERT_TRUE(heard.has_value());
    EXPECT_LT(*heard, pc::Time(44100 + 2 * kDevice) * pc::kAudioSample);
}

}  // namespace
