// Fuzzes the music's source (data/music/*.song): each input is a source text. It is either
// refused (std::runtime_error naming the line) or compiled into a module that the tools read
// back as they wrote it, that keeps the show's rules and packs; the song's walk and the show's
// runs are predicted from it as songc does.
#include "tools/lib/song_source.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tools/lib/artwork_import.h"
#include "tools/lib/song_compile.h"
#include "tools/lib/song_timeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return -1;
    tools::CompiledSong compiled;
    try {
        compiled = tools::CompileSong(tools::ParseSong(std::string(data, data + size)));
    } catch (const std::runtime_error&) {
        return 0;
    }
    tools::Module read;
    std::string error;
    if (!tools::ParseModule(compiled.bytes.data(), compiled.bytes.size(), read, error) ||
        read != compiled.module) {
        std::fprintf(stderr, "song fuzzer: the module does not read back: %s\n", error.c_str());
        std::abort();
    }
    try {
        tools::CheckShowModule(compiled.module);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "song fuzzer: a compiled module off the rules: %s\n", e.what());
        std::abort();
    }
    if (tools::PackModule(compiled.bytes).empty()) std::abort();
    tools::PredictShow(tools::WalkSong(compiled.module));
    return 0;
}
