// The recorder: which file gets which codec, how ffmpeg is found, and short recordings made
// from snapshots and sound handed to it directly, read back with ffprobe and ffmpeg.
#include "host/recorder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/interrupt.h"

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
    const auto shareMkv = host::EncodeArguments({host::Container::kMatroska, false, 960, 720}, "t");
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

// Frames of retraces [first, first + count) with their sound, as the machine gives them.
void Feed(host::VideoRecorder& recorder, int64_t first, int count) {
    pc::FrameSnapshot frame;
    std::vector<int16_t> sound;
    for (int64_t r = first; r < first + count; ++r) {
        frame.retrace = r;
        frame.time = pc::Vga::RetraceStart(r);
        for (size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = uint8_t(i + r);
        recorder.Frame(frame);
        const int64_t from = pc::SampleAtOrAfter(frame.time);
        const int64_t until = pc::SampleAtOrAfter(pc::Vga::RetraceStart(r + 1));
        sound.assign(size_t(2 * (until - from)), 100);
        recorder.Samples(from, sound.data(), size_t(until - from));
    }
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class RecorderFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quenmar_recfiles_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        host::ResetInterruptForTest();
    }
    void TearDown() override {
        host::ResetInterruptForTest();
        fs::remove_all(dir_);
    }
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A stand-in for ffmpeg: `script` while recording; the finishing copy fails at once.
    std::string FakeFfmpeg(const std::string& script) const {
        const fs::path path = dir_ / "fake-ffmpeg";
        std::ofstream(path) << "#!/bin/sh\ncase \"$*\" in *discardcorrupt*) echo 'no input' >&2; "
                               "exit 1;; esac\n"
                            << script << "\n";
        ::chmod(path.c_str(), 0755);
        return path.string();
    }
    fs::path dir_;
};

// An ffmpeg that fails at once: the machine never waits for it, ffmpeg's words are in the
// message, and nothing is left behind.
TEST_F(RecorderFilesTest, AFailingFfmpegEndsTheRecordingWithItsMessage) {
    const std::string ffmpeg = FakeFfmpeg("echo 'Unknown encoder libx264' >&2; exit 1");
    host::VideoRecorder recorder({(dir_ / "out.mp4").string(), ffmpeg, 0, nullptr, {}});
    std::string message;
    ASSERT_TRUE(recorder.Start(message)) << message;
    const auto before = std::chrono::steady_clock::now();
    Feed(recorder, 100, 300);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_TRUE(host::InterruptRequested());  // the run is asked to end
    EXPECT_FALSE(recorder.Complete(message));
    EXPECT_NE(message.find("ffmpeg exited with status 1; it said: Unknown encoder libx264"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("nothing kept"), std::string::npos) << message;
    EXPECT_EQ(Listing(), std::vector<std::string>{"fake-ffmpeg"});
}

// An ffmpeg that takes nothing and says nothing: the machine waits at most the stall time,
// then the encoder is stopped.
TEST_F(RecorderFilesTest, AHungFfmpegIsStopped) {
    const std::string ffmpeg = FakeFfmpeg("exec sleep 60");
    host::VideoRecorder::Options o{(dir_ / "out.mkv").string(), ffmpeg, 0, nullptr, {{}, true}};
    o.stallSeconds = 1;
    host::VideoRecorder recorder(o);
    std::string message;
    ASSERT_TRUE(recorder.Start(message)) << message;
    const auto before = std::chrono::steady_clock::now();
    Feed(recorder, 100, 100);
    EXPECT_TRUE(host::InterruptRequested());
    EXPECT_FALSE(recorder.Complete(message));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_NE(message.find("ffmpeg took nothing for 1 s and was stopped"), std::string::npos)
        << message;
    EXPECT_EQ(Listing(), std::vector<std::string>{"fake-ffmpeg"});
}

// A recording stopped early is kept beside a file that was there, never in its place; a whole
// one replaces it.
TEST_F(RecorderFilesTest, APartialRecordingNeverReplacesAFile) {
    const std::string ffmpeg = host::FindOnPath("ffmpeg");
    if (ffmpeg.empty() || host::FindOnPath("ffprobe").empty()) GTEST_SKIP() << "no ffmpeg";
    const fs::path target = dir_ / "show.mp4";
    std::ofstream(target) << "a whole show";
    {
        host::VideoRecorder recorder({target.string(), ffmpeg, 0, nullptr, {{}, false, 320, 240}});
        std::string message;
        ASSERT_TRUE(recorder.Start(message)) << message;
        Feed(recorder, 100, 20);
        host::RequestStop();  // another output failed
        Feed(recorder, 120, 20);
        EXPECT_FALSE(recorder.Complete(message));
        EXPECT_EQ(message,
                  "stopped early, as another output failed: kept the first 0:00.3 (20 "
                  "frames) in " +
                      (dir_ / "show.partial.mp4").string());
        EXPECT_EQ(recorder.KeptPath(), (dir_ / "show.partial.mp4").string());
    }
    EXPECT_EQ(ReadFile(target), "a whole show");
    EXPECT_EQ(Output("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of "
                     "csv=p=0 -select_streams v '" +
                     (dir_ / "show.partial.mp4").string() + "'"),
              "20\n");
    host::ResetInterruptForTest();
    {
        host::VideoRecorder recorder({target.string(), ffmpeg, 0, nullptr, {{}, false, 320, 240}});
        std::string message;
        ASSERT_TRUE(recorder.Start(message)) << message;
        Feed(recorder, 100, 20);
        EXPECT_TRUE(recorder.Complete(message)) << message;
    }
    EXPECT_NE(ReadFile(target), "a whole show");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"show.mp4", "show.partial.mp4"}));
}

// A fragmented MP4 cut inside a fragment is trimmed to the last whole one; boxes with 64-bit
// sizes are followed; a file with no fragment cut short stays as it is.
TEST_F(RecorderFilesTest, FragmentsCutShortAreTrimmed) {
    auto box = [](const char* type, uint32_t size) {
        std::string b(size, '\0');
        b[0] = char(size >> 24);
        b[1] = char(size >> 16);
        b[2] = char(size >> 8);
        b[3] = char(size);
        b.replace(4, 4, type);
        return b;
    };
    std::string large = box("mdat", 40);
    large.replace(0, 4, std::string("\0\0\0\1", 4));
    large.replace(8, 8, std::string("\0\0\0\0\0\0\0\x28", 8));
    const std::string whole = box("ftyp", 24) + box("moov", 100) + box("moof", 50) + large;
    struct Case {
        std::string file;
        int64_t kept;
    } cases[] = {
        {whole + box("moof", 50) + box("mdat", 300).substr(0, 120), int64_t(whole.size())},
        {whole + box("moof", 50), int64_t(whole.size())},
        {whole + box("moof", 50).substr(0, 20), int64_t(whole.size())},
        {whole, int64_t(whole.size())},
    };
    const fs::path path = dir_ / "cut.mp4";
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary) << c.file;
        EXPECT_EQ(host::TrimToWholeFragments(path.string()), c.kept);
        EXPECT_EQ(ReadFile(path), whole);
    }
    EXPECT_EQ(host::TrimToWholeFragments((dir_ / "missing.mp4").string()), -1);
}

}  // namespace
