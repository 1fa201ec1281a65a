// The loading: LoadResources as a whole (tables, texture and logo) in host time, and the LZW
// decoder on the program's logo and texture against giflib's decoder on the same files, timed
// in the same run (ratio = our time / giflib's). The machine's virtual clock plays no part.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/dos.h"
#include "base/globals.h"
#include "bench/memcpy_baseline.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "resources/loader.h"
#include "resources/lzw.h"
#include "resources/resource_lengths.h"
#include "show/reset.h"
#include "xms/xms.h"

namespace {

BENCHMARK(Memcpy64KBaseline);

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The machine of a plain run (as the tests' ShowConfig: the build directory, where
// quenmar.exe lies), with the program's memory taken as the start-up takes it.
struct LoadingMachine {
    explicit LoadingMachine(const std::string& directory) : machine(Config(directory)) {
        pc::SetCurrentMachine(&machine);
        ResetShowState();
        xmsVersion = XmsDetect();
        for (int i = 0; i < 5; ++i) XmsAlloc(xmsHandle[i], kXmsBlockKb[i]);
        for (int i = 0; i < 5; ++i) DosAlloc(bufSeg[i], kBufParagraphs);
        DosAlloc(auxSeg, kAuxParagraphs);
        std::memset(pc::Seg(auxSeg), 0, kAuxBytes);
    }
    ~LoadingMachine() { pc::SetCurrentMachine(nullptr); }
    static pc::MachineConfig Config(const std::string& directory) {
        pc::MachineConfig config;
        config.currentDirectory = directory;
        return config;
    }
    pc::Machine machine;
};

void BM_LoadResources(benchmark::State& state) {
    LoadingMachine m(QUENMAR_BUILD_DIR);
    for (auto _ : state) {
        pc::GotoXY(1, 1);
        LoadResources();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LoadResources)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two pictures as files of their own: the logo GIF, and the texture stream wrapped in a GIF
// header for giflib (our decoder reads the stream at its position in the same file).
struct PictureFiles {
    PictureFiles() {
        directory = (std::filesystem::temp_directory_path() /
                     ("quenmar-bench-" + std::to_string(::getpid())))
                        .string();
        std::filesystem::create_directories(directory);
        const std::vector<uint8_t> exe = ReadFile(std::string(QUENMAR_BUILD_DIR) + "/quenmar.exe");
        const std::vector<uint8_t> logo(exe.end() - kLogoFromEnd, exe.end() - kTextureFromEnd);
        const std::vector<uint8_t> texture(exe.end() - kTextureFromEnd, exe.end() - kModuleFromEnd);
        WriteFile(directory + "/logo.gif", logo);
        // GIF89a, a screen and an image of 20,480 x 1 with a 256-colour table, then the stream
        // (whose last byte 0x3B is the trailer).
        std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0x00, 0x50, 1, 0, 0xF7, 0, 0};
        gif.resize(gif.size() + 768, 0);
        textureOffset = uint32_t(gif.size() + 10);
        gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 0x00, 0x50, 1, 0, 0});
        gif.insert(gif.end(), texture.begin(), texture.end());
        WriteFile(directory + "/texture.gif", gif);
    }
    ~PictureFiles() { std::filesystem::remove_all(directory); }
    std::string directory;
    uint32_t textureOffset = 0;
};

bool GiflibDecode(const std::string& path, std::vector<uint8_t>& pixels) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return false;
    GifRecordType record;
    bool ok = false;
    while (DGifGetRecordType(gif, &record) == GIF_OK && record != TERMINATE_RECORD_TYPE) {
        if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
        const int w = gif->Image.Width, h = gif->Image.Height;
        pixels.resize(size_t(w) * h);
        ok = true;
        for (int y = 0; ok && y < h; ++y) {
            ok = DGifGetLine(gif, pixels.data() + size_t(y) * w, w) == GIF_OK;
        }
        break;
    }
    DGifCloseFile(gif, &error);
    return ok;
}

using Clock = std::chrono::steady_clock;

void DecoderVersusGiflib(benchmark::State& state, bool logo) {
    PictureFiles files;
    LoadingMachine m(files.directory);
    std::vector<uint8_t> pixels;
    const std::string name = logo ? "logo.gif" : "texture.gif";
    const uint32_t position = logo ? 0 : files.textureOffset;
    double oursSeconds = 0, giflibSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        pictureHasHeader = logo ? 1 : 0;
        UnpackPicture(name, position, 0, bufSeg[0]);
        benchmark::ClobberMemory();
        const Clock::time_point t1 = Clock::now();
        if (!GiflibDecode(files.directory + "/" + name, pixels)) {
            state.SkipWithError("giflib refused the picture");
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
        const Clock::time_point t2 = Clock::now();
        oursSeconds += std::chrono::duration<double>(t1 - t0).count();
        giflibSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    if (!pixels.empty() && std::memcmp(pixels.data(), pc::Seg(bufSeg[0]), pixels.size()) != 0) {
        state.SkipWithError("the decoders disagree");
    }
    const double n = double(state.iterations());
    state.counters["ours_us"] = oursSeconds / n * 1e6;
    state.counters["giflib_us"] = giflibSeconds / n * 1e6;
    state.counters["ratio"] = oursSeconds / giflibSeconds;
}

void BM_LogoVersusGiflib(benchmark::State& state) {
    DecoderVersusGiflib(state, true);
}
void BM_TextureVersusGiflib(benchmark::State& state) {
    DecoderVersusGiflib(state, false);
}
BENCHMARK(BM_LogoVersusGiflib)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TextureVersusGiflib)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
