// songc SOURCE OUT.lzw: compiles the music's source (data/music/quenmar.song) into the show's
// module and writes it packed as the headerless LZW stream the program carries
// (data/module.lzw). It reports the samples, the sizes, the sync commands and the show's runs
// as the music will steer them, against the plan written in the source.
#include <cstdio>
#include <exception>

#include "tools/lib/song_compile.h"
#include "tools/lib/song_timeline.h"
#include "tools/lib/source_text.h"

namespace {

void Report(const tools::SongSource& song, const tools::CompiledSong& compiled, size_t packed) {
    std::printf("samples:\n");
    size_t sampleBytes = 0;
    for (const tools::SampleSource& s : song.samples) {
        const tools::SynthesizedSample& synth = compiled.samples[size_t(s.number - 1)];
        sampleBytes += synth.data.size();
        std::printf("  %2d %-12s %6.0f Hz %6zu bytes", s.number, s.name.c_str(), synth.rateHz,
                    synth.data.size());
        if (synth.loopEnd) {
            std::printf("  loop %u..%u, seam %.2f, retuned %.1f cents", unsigned(synth.loopStart),
                        unsigned(synth.loopEnd), synth.seamError, synth.retuneCents);
        }
        std::printf("\n");
    }
    const tools::SongWalk walk = tools::WalkSong(compiled.module);
    std::printf("patterns %zu, positions %u, sample bytes %zu, module %zu bytes, packed %zu\n",
                compiled.module.patterns.size(), unsigned(compiled.module.songLength), sampleBytes,
                compiled.bytes.size(), packed);
    std::printf("song: %d rows, %lld ticks, %.1f s\n", walk.rows,
                static_cast<long long>(walk.lengthTicks), double(walk.lengthTicks) / 50.0);
    std::printf("sync writes (tick value position row):");
    for (size_t i = 0; i < walk.syncs.size(); ++i) {
        const tools::SyncWrite& w = walk.syncs[i];
        std::printf("%s%6lld %u %2d %2d", i % 4 ? "   " : "\n  ", static_cast<long long>(w.tick),
                    unsigned(w.value), w.position, w.row);
    }
    std::printf("\nthe show's runs with this music (ticks):\n");
    std::vector<tools::ObservedRun> observed;
    for (const tools::ModelRun& r : tools::PredictShow(walk)) {
        std::printf("  %-12s %d %8.1f %8.1f  %s", r.part.c_str(), r.variant, r.start, r.end,
                    r.reason.c_str());
        if (r.value >= 0) std::printf(" %d", r.value);
        for (const tools::ModelPhase& p : r.phases) {
            std::printf("  [%s %.1f..%.1f %s%s]", p.name.c_str(), p.start, p.end, p.reason.c_str(),
                        p.value >= 0 ? (" " + std::to_string(p.value)).c_str() : "");
        }
        std::printf("\n");
        observed.push_back({r.part, r.variant, r.start, r.end, r.reason, r.value});
    }
    for (const std::string& f : tools::CompareWithPlan(song.plan, observed, walk, 2.0)) {
        std::printf("plan: %s\n", f.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: songc SOURCE OUT.lzw\n");
        return 2;
    }
    try {
        const tools::SongSource song = tools::ParseSong(tools::ReadTextFile(argv[1]));
        const tools::CompiledSong compiled = tools::CompileSong(song);
        const std::vector<uint8_t> packed = tools::PackModule(compiled.bytes);
        tools::WriteBinaryFile(argv[2], packed);
        Report(song, compiled, packed.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "songc: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
