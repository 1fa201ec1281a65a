#pragma once
// Renders a module in the show's format through the show's own player on the emulated GUS, in
// virtual time, and a standard module through openmpt123; shared by the comparison test and the
// music benchmark. Header-only: it needs neither GoogleTest nor Google Benchmark.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/dos.h"
#include "music/gus.h"
#include "music/module_loader.h"
#include "music/player.h"
#include "music/player_timer.h"
#include "platform/pc.h"
#include "platform/runner.h"
#include "show/reset.h"

namespace test {

// The machine's sound as mono: the mean of its two sides.
class MonoRecorder : public pc::AudioSink {
  public:
    void Samples(int64_t, const int16_t* stereo, size_t frames) override {
        for (size_t i = 0; i < frames; ++i) {
            mono.push_back(0.5f * (float(stereo[2 * i]) + float(stereo[2 * i + 1])));
        }
    }
    std::vector<float> mono;
};

struct ShowRender {
    std::vector<float> mono;  // 44,100 Hz from machine time 0
    double songStart_s = 0;   // when the first row played (the sixth interrupt)
};

inline std::function<void()>& RenderBody() {
    static std::function<void()> body;
    return body;
}

// The sound start-up's GUS path with the module already unpacked, then `seconds` of music.
// The sound goes to `sink`, or into the result when there is none.
inline ShowRender RenderWithShowPlayer(const std::vector<uint8_t>& module, double seconds,
                                       pc::AudioSink* sink = nullptr) {
    pc::MachineConfig config;
    config.gusPresent = true;
    config.environment["ULTRASND"] = "240,3,3,5,5";
    MonoRecorder recorder;
    pc::RunHooks hooks;
    hooks.audio.push_back(sink ? sink : &recorder);
    ShowRender render;
    RenderBody() = [&] {
        ResetShowState();
        gusPort = 0x240;
        uint16_t seg = 0;
        if (!DosAlloc(seg, 4096)) return;
        std::memset(pc::Seg(seg), 0, 65536);
        std::memcpy(pc::Seg(seg), module.data(), std::min<size_t>(module.size(), 65536));
        GusReset();
        InitPlayer();
        if (!LoadModule(seg)) return;
        DosFree(seg);
        const pc::Time start = pc::CurrentMachine().Now();
        StartPlayer();
        render.songStart_s =
            pc::ToSeconds(start + 6 * pc::Time(TimerDivisorForTempo(125)) * pc::kPitCycle);
        pc::CurrentMachine().Spend(pc::FromSeconds(render.songStart_s + seconds) - start);
        StopPlayer();
    };
    pc::RunProgram(
        config, [] { RenderBody()(); }, hooks);
    render.mono = std::move(recorder.mono);
    return render;
}

inline bool OpenMptInstalled() {
    return std::system("command -v openmpt123 > /dev/null 2>&1") == 0;
}

// The flags of every comparison: 44,100 Hz mono 16-bit, no interpolation, ramping or dither.
inline const char* OpenMptFlags() {
    return "--render --force --quiet --samplerate 44100 --channels 1 --filter 1 --ramping 0 "
           "--dither 0 --no-float";
}

// Reads a 16-bit mono or stereo PCM WAV as mono samples; false if it is none.
inline bool ReadPcmWav(const std::string& path, std::vector<float>& mono, int& rate) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t at) { return uint32_t(b[at] | (b[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return false;
    int channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        const size_t size = u32(at + 4);
        if (at + 8 + size > b.size()) return false;
        if (std::memcmp(&b[at], "fmt ", 4) == 0) {
            channels = int(u16(at + 10));
            rate = int(u32(at + 12));
            bits = int(u16(at + 22));
        } else if (std::memcmp(&b[at], "data", 4) == 0) {
            if (bits != 16 || channels < 1 || channels > 2) return false;
            const size_t frames = size / 2 / size_t(channels);
            mono.resize(frames);
            for (size_t i = 0; i < frames; ++i) {
                float sum = 0;
                for (int c = 0; c < channels; ++c) {
                    sum += float(int16_t(u16(at + 8 + 2 * (i * size_t(channels) + size_t(c)))));
                }
                mono[i] = sum / float(channels);
            }
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

// The song's length as openmpt123 reports it ("Duration...: mm:ss.mmm"); its renders go on a
// little past it. -1 when it does not say.
inline double OpenMptDuration_s(const std::string& path) {
    const std::string command = "openmpt123 --info -- '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    double duration = -1;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        int minutes = 0;
        double seconds = 0;
        if (std::sscanf(line, "Duration...: %d:%lf", &minutes, &seconds) == 2) {
            duration = minutes * 60 + seconds;
        }
    }
    pclose(pipe);
    return duration;
}

// openmpt123 renders the standard module `bytes` (written to `path`) to `path`.wav.
inline bool RenderWithOpenMpt(const std::vector<uint8_t>& bytes, const std::string& path,
                              std::vector<float>& mono) {
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) return false;
    }
    const std::string command =
        std::string("openmpt123 ") + OpenMptFlags() + " -- '" + path + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    int rate = 0;
    const bool ok = ReadPcmWav(path + ".wav", mono, rate) && rate == 44100;
    std::filesystem::remove(path + ".wav");
    return ok;
}

}  // namespace test
