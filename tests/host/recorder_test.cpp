// The recorder: which file gets which codec, how ffmpeg is found, and short recordings made
// from snapshots and sound handed to it directly, read back with ffprobe and ffmpeg.
#include "host/recorder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

bool Has(const std::vector<std::string>& args, const std::string& a, const std::string& b) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == a && args[i + 1] == b) return true;
    }
    return false;
}

TEST(RecorderTest, TheFileNameChoosesTheContainer) {
    host::Container c;
    EXPECT_TRUE(host::ContainerFor("show.mkv", c));
    EXPECT_EQ(c, host::Container::kMatroska);
    EXPECT_TRUE(host::ContainerFor("dir.x/SHOW.MP4", c));
    EXPECT_EQ(c, host::Container::kMp4);
    EXPECT_FALSE(host::ContainerFor("show.avi", c));
    EXPECT_FALSE(host::ContainerFor("mkv", c));
}

// The form to share by default, at the VGA's rate and 4:3: H.264 High in 4:2:0 at constant
// quality 18 with a capped rate, AAC, BT.709; the lossless forms on --lossless. While recording
// ffmpeg writes a form readable however it stops (fragmented MP4, Matroska); the finishing
// copy puts the index in front and leaves out a packet cut short.
TEST(RecorderTest, EncodingForms) {
    const auto share = host::EncodeArguments({host::Container::kMp4, false, 1440, 1080}, "t");
    EXPECT_TRUE(Has(share, "-framerate", "125875/1796"));
    EXPECT_TRUE(Has(share, "-pix_fmt", "yuv420p"));
    EXPECT_TRUE(Has(share, "-video_size", "1440x1080"));
    EXPECT_TRUE(Has(share, "-i", "pipe:0"));
    EXPECT_TRUE(Has(share, "-ar", "44100"));
    EXPECT_TRUE(Has(share, "-i", "pipe:3"));
    EXPECT_TRUE(Has(share, "-c:v", "libx264"));
    EXPECT_TRUE(Has(share, "-crf", "18"));
    EXPECT_TRUE(Has(share, "-profile:v", "high"));
    EXPECT_TRUE(Has(share, "-colorspace", "bt709"));
    EXPECT_TRUE(Has(share, "-c:a", "aac"));
    EXPECT_TRUE(Has(share, "-b:a", "256k"));
    EXPECT_TRUE(Has(share, "-aspect", "4:3"));
    EXPECT_TRUE(Has(share, "-movflags", "+empty_moov+default_base_moof"));
    EXPECT_TRUE(Has(share, "-video_track_timescale", "125875"));
    EXPECT_TRUE(Has(share, "-f", "mp4"));
    EXPECT_EQ(share.back(), "t");
    const auto shareMkv =
        host::EncodeArguments({host::Container::kMatroska, false, 960, 720}, "t");
    EXPECT_TRUE(Has(shareMkv, "-video_size", "960x720"));
    EXPECT_TRUE(Has(shareMkv, "-c:v", "libx264"));
    EXPECT_TRUE(Has(shareMkv, "-f", "matroska"));

    const auto mkv = host::EncodeArguments({host::Container::kMatroska, true}, "t");
    EXPECT_TRUE(Has(mkv, "-pix_fmt", "bgr0"));
    EXPECT_TRUE(Has(mkv, "-video_size", "320x200"));
    EXPECT_TRUE(Has(mkv, "-c:v", "ffv1"));
    EXPECT_TRUE(Has(mkv, "-c:a", "flac"));
    EXPECT_TRUE(Has(mkv, "-aspect", "4:3"));
    const auto mp4 = host::EncodeArguments({host::Container::kMp4, true}, "t");
    EXPECT_TRUE(Has(mp4, "-c:v", "libx264rgb"));
    EXPECT_TRUE(Has(mp4, "-qp", "0"));
    EXPECT_TRUE(Has(mp4, "-c:a", "alac"));

    const auto finish = host::FinishArguments({host::Container::kMp4}, "in", "out");
    EXPECT_TRUE(Has(finish, "-fflags", "+discardcorrupt"));
    EXPECT_TRUE(Has(finish, "-i", "in"));
    EXPECT_TRUE(Has(finish, "-c", "copy"));
    EXPECT_TRUE(Has(finish, "-movflags", "+faststart"));
    EXPECT_EQ(finish.back(), "out");
    EXPECT_TRUE(Has(host::FinishArguments({host::Container::kMatroska}, "in", ""), "-f", "null"));
}

TEST(RecorderTest, FindsOnlyExecutableProgramsOnThePath) {
    const fs::path dir = fs::temp_directory_path() / ("quenmar_path_" + std::to_string(::getpid()));
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    std::ofstream(dir / "a" / "tool") << "#!/bin/sh\n";
    std::ofstream(dir / "b" / "tool") << "#!/bin/sh\n";
    ::chmod((dir / "b" / "tool").c_str(), 0755);
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", ((dir / "a").string() + ":" + (dir / "b").string()).c_str(), 1);
    EXPECT_EQ(host::FindOnPath("tool"), (dir / "b" / "tool").string());
    EXPECT_EQ(host::FindOnPath("missing"), "");
    ::setenv("PATH", saved.c_str(), 1);
    fs::remove_all(dir);
}

std::string Output(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
    return out;
}

// Frame n of a video as raw RGB bytes.
std::string FrameRgb(const std::string& path, int n) {
    return Output("ffmpeg -v error -i '" + path + "' -vf select='eq(n\\," + std::to_string(n) +
                  ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
}

// Retraces 100..129 with 126 and 127 not scanned out (the recorder repeats 125), and sound
// that goes on past the last frame: 30 frames, the sound cut to exactly their length; in the
// lossless forms every pixel as the DAC gives it.
TEST(RecorderTest, FramesAndSoundComeOutSampleExact) {
    const std::string ffmpeg = host::FindOnPath("ffmpeg");
    if (ffmpeg.empty() || host::FindOnPath("ffprobe").empty()) GTEST_SKIP() << "no ffmpeg";
    const fs::path dir = fs::temp_directory_path() / ("quenmar_rec_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const char* ext : {".mkv", ".mp4"}) {
        const std::string path = (dir / (std::string("out") + ext)).string();
        host::VideoRecorder recorder({path, ffmpeg, 0, nullptr, {{}, true}});
        std::string error;
        ASSERT_TRUE(recorder.Start(error)) << error;
        pc::FrameSnapshot frame;
        int64_t sample = 0;
        std::vector<int16_t> sound;
        for (int64_t r = 100; r < 130; ++r) {
            frame.retrace = r;
            frame.time = pc::Vga::RetraceStart(r);
            for (size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = uint8_t(i + r);
            for (size_t i = 0; i < 768; ++i) frame.dac[i] = uint8_t((i * 7 + r) & 63);
            if (r != 126 && r != 127) recorder.Frame(frame);
            // The sound of the frame, as the machine renders it after the scan-out.
            const int64_t until =
                pc::SampleAtOrAfter(pc::Vga::RetraceStart(r + 1) + 3 * pc::kMillisecond);
            sound.assign(size_t(2 * (until - sample)), 0);
            for (size_t i = 0; i < sound.size(); ++i)
                sound[i] = int16_t(1000 + (sample + int64_t(i / 2)) % 5000);
            recorder.Samples(sample, sound.data(), size_t(until - sample));
            sample = until;
        }
        ASSERT_TRUE(recorder.Complete(error)) << error;
        EXPECT_EQ(recorder.FrameCount(), 30);
        const int64_t samples = pc::SampleAtOrAfter(pc::Vga::RetraceStart(130)) -
                                pc::SampleAtOrAfter(pc::Vga::RetraceStart(100));
        EXPECT_EQ(recorder.SampleCount(), samples);
        const std::string frames = Output(
            "ffprobe -v error -count_packets -select_streams v:0 "
            "-show_entries stream=nb_read_packets,width,height,"
            "display_aspect_ratio -of csv=p=0 '" +
            path + "'");
        EXPECT_EQ(frames, "320,200,4:3,30\n") << ext;
        const std::string decoded =
            Output("ffmpeg -v error -i '" + path + "' -map 0:a -f s16le - | wc -c");
        EXPECT_EQ(std::stoll(decoded), samples * 4) << ext;
        // Frames 26 and 27 of the file repeat retrace 125; frame 28 is retrace 128.
        EXPECT_EQ(FrameRgb(path, 26), FrameRgb(path, 25)) << ext;
        EXPECT_EQ(FrameRgb(path, 27), FrameRgb(path, 25)) << ext;
        EXPECT_NE(FrameRgb(path, 28), FrameRgb(path, 25)) << ext;
        // The colours come out as the DAC gives them: the first pixel of retrace 100 has
        // colour 100, whose components are (3 x 100 + c) x 7 + 100, 6 bits, spread to 8.
        const std::string first = FrameRgb(path, 0);
        ASSERT_EQ(first.size(), size_t(320 * 200 * 3));
        for (int c = 0; c < 3; ++c) {
            const int v = ((3 * 100 + c) * 7 + 100) & 63;
            EXPECT_EQ(uint8_t(first[size_t(c)]), uint8_t((v << 2) | (v >> 4))) << ext;
        }
    }
    // Nothing but the video in the directory.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 2);
    fs::remove_all(dir);
}

// The show ended before its pictures: no video, and no file left behind.
TEST(RecorderTest, NothingToRecordLeavesNoFile) {
    const std::string ffmpeg = host::FindOnPath("ffmpeg");
    if (ffmpeg.empty()) GTEST_SKIP() << "no ffmpeg";
    const std::string path =
        (fs::temp_directory_path() / ("quenmar_empty_" + std::to_string(::getpid()) + ".mkv"))
            .string();
    host::VideoRecorder recorder({path, ffmpeg, 0, nullptr, {}});
    std::string error;
    ASSERT_TRUE(recorder.Start(error)) << error;
    EXPECT_FALSE(recorder.Complete(error));
    EXPECT_NE(error.find("nothing to record"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
