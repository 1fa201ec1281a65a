#include "tools/lib/song_compile.h"

#include <stdexcept>

#include "tools/lib/lzw_encoder.h"

namespace tools {

namespace {

[[noreturn]] void Fail(int line, const std::string& what) {
    throw std::runtime_error("line " + std::to_string(line) + ": " + what);
}

std::string EffectText(uint8_t effect, uint8_t param) {
    static const char* const kHex = "0123456789ABCDEF";
    return {kHex[effect], kHex[param >> 4], kHex[param & 15]};
}

}  // namespace

bool PlayedEffect(uint8_t effect, uint8_t param) {
    const uint8_t x = param >> 4, y = param & 15;
    switch (effect) {
        case 0x0:
            return param == 0;
        case 0x6:
        case 0xF:
            return false;
        case 0xE:
            switch (x) {
                case 0x1:
                case 0x2:
                case 0x6:
                case 0x8:
                case 0xA:
                case 0xB:
                case 0xC:
                    return true;
                case 0x9:
                    return y != 0;
                default:
                    return false;
            }
        default:
            return true;
    }
}

CompiledSong CompileSong(const SongSource& song) {
    CompiledSong out;
    Module& m = out.module;

    for (const SampleSource& s : song.samples) {
        SynthesizedSample synth = SynthesizeSample(s);
        ModuleSample& record = m.Sample(s.number);
        record.data = synth.data;
        record.volume = uint8_t(s.volume);
        record.loopStart = synth.loopStart;
        record.loopEnd = synth.loopEnd;
        out.samples[size_t(s.number - 1)] = std::move(synth);
    }

    if (song.order.empty()) throw std::runtime_error("the song has no order list");
    if (song.order.size() > 128) throw std::runtime_error("more than 128 song positions");
    std::vector<bool> used(song.patterns.size(), false);
    for (size_t i = 0; i < song.order.size(); ++i) {
        size_t number = 0;
        while (number < song.patterns.size() && song.patterns[number].name != song.order[i]) {
            ++number;
        }
        if (number == song.patterns.size()) {
            throw std::runtime_error("the order names no pattern: " + song.order[i]);
        }
        used[number] = true;
        m.orders[i] = uint8_t(number);
    }
    m.songLength = uint8_t(song.order.size());
    if (song.patterns.size() > 255) throw std::runtime_error("more than 255 patterns");

    for (size_t number = 0; number < song.patterns.size(); ++number) {
        const PatternSource& p = song.patterns[number];
        if (!used[number]) Fail(p.line, "pattern " + p.name + " is not in the order list");
        ModulePattern cells = EmptyPattern(4);
        bool breakOnLastRow = false;
        for (int row = 0; row < 64; ++row) {
            for (int c = 0; c < 4; ++c) {
                const CellSource& src = p.Cell(row, c);
                ModuleCell& cell = cells[size_t(row * 4 + c)];
                const std::string where = "pattern " + p.name + " row " + std::to_string(row);
                if (src.sample != 0 && m.Sample(src.sample).data.empty()) {
                    Fail(p.line,
                         where + ": sample " + std::to_string(src.sample) + " is not defined");
                }
                if (src.note == 0) {
                    Fail(p.line, where + ": C-1 cannot be written (its note field means no note)");
                }
                const uint8_t effect = uint8_t(src.effect), param = uint8_t(src.param);
                if (!PlayedEffect(effect, param)) {
                    Fail(p.line, where + ": effect " + EffectText(effect, param) +
                                     " is not played by the show");
                }
                cell.sample = uint8_t(src.sample);
                cell.noteField = src.note > 0 ? NoteField(0, src.note) : 0;
                cell.effect = effect;
                cell.param = param;
                if (effect == 0xD && row == p.rows - 1) breakOnLastRow = true;
            }
        }
        if (p.rows < 64 && !breakOnLastRow) {
            Fail(p.line, "pattern " + p.name + " of " + std::to_string(p.rows) +
                             " rows needs a pattern break (Dxx) on its last row");
        }
        m.patterns.push_back(std::move(cells));
    }

    LayOutSamples(m);
    out.bytes = SerializeModule(m);
    if (out.bytes.size() > kModuleBufferBytes) {
        throw std::runtime_error("the module takes " + std::to_string(out.bytes.size()) +
                                 " bytes, more than the show's 65,536-byte buffer");
    }
    return out;
}

std::vector<uint8_t> PackModule(const std::vector<uint8_t>& moduleBytes) {
    return EncodeHeaderlessStream(moduleBytes);
}

}  // namespace tools
