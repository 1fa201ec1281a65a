// Writes the fuzz targets' first inputs from our own artwork: make_seeds DATA_DIR OUT_DIR makes
// OUT_DIR/TARGET/ for each target, with the files in the form that target reads them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/lib/module_format.h"
#include "tools/lib/source_text.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t kSeedSampleBytes = 64;

void Put(const fs::path& out, const std::string& target, const std::string& name,
         const Bytes& bytes) {
    fs::create_directories(out / target);
    tools::WriteBinaryFile((out / target / name).string(), bytes);
}

Bytes Prefixed(uint8_t first, const Bytes& rest) {
    Bytes bytes{first};
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds DATA_DIR OUT_DIR\n");
        return 2;
    }
    try {
        const fs::path data = argv[1], out = argv[2];
        const Bytes logo = tools::ReadBinaryFile((data / "logo.gif").string());
        const Bytes texture = tools::ReadBinaryFile((data / "texture.lzw").string());
        const Bytes packedModule = tools::ReadBinaryFile((data / "module.lzw").string());
        Bytes module;
        std::string error;
        if (!tools::UnpackHeaderlessStream(packedModule, module, error)) {
            throw std::runtime_error("module.lzw: " + error);
        }

        // Our module with its samples cut short: the patterns and the sample records are what
        // the loader and the player read, and every byte of sample data costs the loader five
        // port writes.
        tools::Module parsed;
        if (!tools::ParseModule(module.data(), module.size(), parsed, error)) {
            throw std::runtime_error("module.lzw: " + error);
        }
        for (tools::ModuleSample& sample : parsed.samples) {
            if (sample.data.size() > kSeedSampleBytes) sample.data.resize(kSeedSampleBytes);
            sample.loopEnd = std::min<uint16_t>(sample.loopEnd, uint16_t(sample.data.size()));
            sample.loopStart = std::min(sample.loopStart, sample.loopEnd);
        }
        tools::LayOutSamples(parsed);
        Put(out, "module", "module.bin", tools::SerializeModule(parsed));
        Put(out, "module_tools", "module.bin", module);

        // First byte: bit 0 the GIF header, bit 1 clear for row 0.
        Put(out, "lzw", "logo", Prefixed(1, logo));
        Put(out, "lzw", "texture", Prefixed(0, texture));
        Put(out, "lzw", "module", Prefixed(0, packedModule));

        // First byte: the kind and name (fuzz/artwork_import.cpp).
        Put(out, "artwork_import", "logo.gif", Prefixed(0, logo));
        Put(out, "artwork_import", "tile.lzw", Prefixed(3, texture));
        Put(out, "artwork_import", "song.lzw", Prefixed(5, packedModule));
        Put(out, "artwork_import", "song.bin", Prefixed(6, module));

        // A program file: a few bytes of program, then the logo, the texture and the module.
        Bytes program = Text("MZ quenmar");
        for (const Bytes* resource : {&logo, &texture, &packedModule}) {
            program.insert(program.end(), resource->begin(), resource->end());
        }
        Put(out, "resources", "program.exe", program);

        // The arguments, an empty entry, then the environment; each entry ends in a zero byte
        // (fuzz/command_line.cpp).
        using namespace std::string_literals;
        const std::string lines[] = {
            "--headless\0--start\0"
            "12.5\0\0ULTRASND=240,3,3,5,5\0"s,
            "/n\0\0ULTRASND=220,1,1,7,7\0"s,
            "--virtual\0--wav=out.wav\0/g\0\0ULTRASND=260\0"s,
            "--capture-at\0"
            "01:02.5\0--frame-cost\0"
            "3\0\0"s,
        };
        int n = 0;
        for (const std::string& line : lines) {
            Put(out, "command_line", "line" + std::to_string(++n), Text(line));
        }

        for (const char* name : {"font", "logo", "texture"}) {
            Put(out, std::string(name) + "_source", std::string(name) + ".txt",
                tools::ReadBinaryFile((data / (std::string(name) + ".txt")).string()));
        }
        Put(out, "mesh_source", "builtin_mesh.txt",
            tools::ReadBinaryFile((data / "builtin_mesh.txt").string()));
        // The song's samples one by one, each played by a pattern of its own: the whole song
        // takes a tenth of a second to compile.
        const std::string song = tools::ReadTextFile((data / "music" / "quenmar.song").string());
        for (size_t at = song.find("\nsample "); at != std::string::npos;) {
            const size_t end = song.find("\n\n", at + 1);
            const std::string block = song.substr(at + 1, end - at);
            const std::string number = block.substr(7, block.find(' ', 7) - 7);
            const std::string played = (number.size() < 2 ? "0" : "") + number;
            Put(out, "song_source", "sample" + number + ".song",
                Text(block + "\npattern a\n00  C-2 " + played +
                     " C40 | --- .. ... | --- .. ... | --- .. ...\norder a\n"));
            at = song.find("\nsample ", end);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
