#include "tools/lib/module_format.h"

#include <algorithm>
#include <cstring>

namespace tools {

namespace {

constexpr size_t kStandardHeaderBytes = 1084;  // title, 31 sample headers, song, signature

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    Put16(out, at, v);
    Put16(out, at + 2, v >> 16);
}
uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
    return Get16(p) | (uint32_t(Get16(p + 2)) << 16);
}

// Big-endian words, as the standard module stores its sample headers.
void PutBe16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v >> 8);
    out[at + 1] = uint8_t(v);
}

std::string Where(int pattern, int row, int channel) {
    return "pattern " + std::to_string(pattern) + " row " + std::to_string(row) + " channel " +
           std::to_string(channel);
}

}  // namespace

void LayOutSamples(Module& module) {
    uint32_t start = kFirstSampleAddress;
    for (int n = 1; n <= kModuleSamples; ++n) {
        ModuleSample& s = module.Sample(n);
        const uint32_t length = uint32_t(s.data.size());
        s.start = start;
        s.last = start + length - 1;
        start += length + kSampleGapBytes;
    }
}

std::vector<uint8_t> SerializeModule(const Module& m) {
    const size_t patternBytes = size_t(m.channelCount) * 4 * kModuleRows;
    size_t sampleBytes = 0;
    for (int n = 1; n <= kModuleSamples; ++n) sampleBytes += m.Sample(n).data.size();
    std::vector<uint8_t> out(kModuleHeaderBytes + m.patterns.size() * patternBytes + sampleBytes);

    out[0] = m.songLength;
    out[1] = m.restart;
    std::copy(m.orders.begin(), m.orders.end(), out.begin() + 2);
    std::copy(m.signature.begin(), m.signature.end(), out.begin() + 130);
    out[134] = m.channelCount;
    out[135] = uint8_t(m.patterns.size());
    for (int n = 1; n <= kModuleSampleRecords; ++n) {
        const ModuleSample& s = m.Sample(n);
        const size_t at = kModuleSampleRecordsOffset + size_t(n - 1) * 16;
        Put32(out, at, s.start);
        Put16(out, at + 4, n <= kModuleSamples ? uint32_t(s.data.size()) : 0);
        Put32(out, at + 6, s.last);
        out[at + 10] = s.volume;
        out[at + 11] = s.finetune;
        Put16(out, at + 12, s.loopStart);
        Put16(out, at + 14, s.loopEnd);
    }
    size_t at = kModuleHeaderBytes;
    for (const ModulePattern& pattern : m.patterns) {
        for (const ModuleCell& c : pattern) {
            out[at] = uint8_t((c.sample & 0xF0) | ((c.noteField >> 8) & 0x0F));
            out[at + 1] = uint8_t(c.noteField);
            out[at + 2] = uint8_t(((c.sample & 0x0F) << 4) | (c.effect & 0x0F));
            out[at + 3] = c.param;
            at += 4;
        }
    }
    for (int n = 1; n <= kModuleSamples; ++n) {
        const std::vector<int8_t>& data = m.Sample(n).data;
        if (!data.empty()) std::memcpy(&out[at], data.data(), data.size());
        at += data.size();
    }
    return out;
}

bool ParseModule(const uint8_t* bytes, size_t size, Module& m, std::string& error) {
    if (size < kModuleHeaderBytes) {
        error = "the module ends inside its " + std::to_string(kModuleHeaderBytes) +
                "-byte header (" + std::to_string(size) + " bytes)";
        return false;
    }
    m = Module{};
    m.songLength = bytes[0];
    m.restart = bytes[1];
    std::copy(bytes + 2, bytes + 130, m.orders.begin());
    std::copy(bytes + 130, bytes + 134, m.signature.begin());
    m.channelCount = bytes[134];
    const int patternCount = bytes[135];
    for (int n = 1; n <= kModuleSampleRecords; ++n) {
        const uint8_t* r = bytes + kModuleSampleRecordsOffset + (n - 1) * 16;
        ModuleSample& s = m.Sample(n);
        s.start = Get32(r);
        s.last = Get32(r + 6);
        s.volume = r[10];
        s.finetune = r[11];
        s.loopStart = Get16(r + 12);
        s.loopEnd = Get16(r + 14);
    }
    size_t at = kModuleHeaderBytes;
    const size_t cells = size_t(kModuleRows) * m.channelCount;
    if (size - at < size_t(patternCount) * cells * 4) {
        error = "the module ends inside its " + std::to_string(patternCount) + " patterns";
        return false;
    }
    m.patterns.resize(size_t(patternCount));
    for (ModulePattern& pattern : m.patterns) {
        pattern.resize(cells);
        for (ModuleCell& c : pattern) {
            const uint8_t* b = bytes + at;
            c.sample = uint8_t((b[0] & 0xF0) | (b[2] >> 4));
            c.noteField = uint16_t(((b[0] & 0x0F) << 8) | b[1]);
            c.effect = b[2] & 0x0F;
            c.param = b[3];
            at += 4;
        }
    }
    for (int n = 1; n <= kModuleSamples; ++n) {
        const uint8_t* r = bytes + kModuleSampleRecordsOffset + (n - 1) * 16;
        const size_t length = Get16(r + 4);
        if (size - at < length) {
            error = "the module ends inside the data of sample " + std::to_string(n);
            return false;
        }
        m.Sample(n).data.assign(reinterpret_cast<const int8_t*>(bytes + at),
                                reinterpret_cast<const int8_t*>(bytes + at + length));
        at += length;
    }
    return true;
}

bool UnpackHeaderlessStream(const std::vector<uint8_t>& packed, std::vector<uint8_t>& out,
                            std::string& error) {
    out.clear();
    if (packed.size() < 2) {
        error = "the stream is too short";
        return false;
    }
    const int minCodeSize = packed[0];
    if (minCodeSize < 2 || minCodeSize > 11) {
        error = "LZW minimum code size " + std::to_string(minCodeSize) + " is not 2..11";
        return false;
    }
    // The data sub-blocks joined into one bit stream, least significant bit first.
    std::vector<uint8_t> data;
    size_t at = 1;
    for (;;) {
        if (at >= packed.size()) {
            error = "the stream ends without its zero-length terminator block";
            return false;
        }
        const size_t length = packed[at++];
        if (length == 0) break;
        if (packed.size() - at < length) {
            error = "the stream ends inside a data sub-block";
            return false;
        }
        data.insert(data.end(), packed.begin() + long(at), packed.begin() + long(at + length));
        at += length;
    }
    const int clear = 1 << minCodeSize, end = clear + 1;
    std::vector<uint16_t> prefix(4096);
    std::vector<uint8_t> suffix(4096), stack;
    for (int i = 0; i < clear; ++i) suffix[size_t(i)] = uint8_t(i);
    int codeSize = minCodeSize + 1, next = clear + 2, previous = -1;
    size_t bit = 0;
    uint8_t first = 0;
    for (;;) {
        if (bit + size_t(codeSize) > data.size() * 8) {
            error = "the stream ends before its end code";
            return false;
        }
        int code = 0;
        for (int i = 0; i < codeSize; ++i, ++bit) {
            code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
        }
        if (code == end) return true;
        if (code == clear) {
            codeSize = minCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (previous < 0) {
            if (code >= clear) {
                error = "the first code after a clear code is not a byte";
                return false;
            }
            first = uint8_t(code);
            out.push_back(first);
            previous = code;
            continue;
        }
        if (code > next || (code == next && next >= 4096)) {
            error = "code " + std::to_string(code) + " is not in the dictionary";
            return false;
        }
        int current = code;
        stack.clear();
        if (code == next) {
            stack.push_back(first);
            current = previous;
        }
        while (current >= clear) {
            stack.push_back(suffix[size_t(current)]);
            current = prefix[size_t(current)];
        }
        first = uint8_t(current);
        stack.push_back(first);
        out.insert(out.end(), stack.rbegin(), stack.rend());
        if (next < 4096) {
            prefix[size_t(next)] = uint16_t(previous);
            suffix[size_t(next)] = first;
            ++next;
            if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
        }
        previous = code;
    }
}

std::vector<uint8_t> ConvertToStandardModule(const Module& m, std::vector<std::string>& warnings) {
    int channels = m.channelCount;
    if (channels == 0 || channels > 32) {
        warnings.push_back("a standard module has 1..32 channels, not " + std::to_string(channels) +
                           ": written as 4 empty channels");
        channels = 4;
    }
    const bool cellsUsable = channels == m.channelCount;
    int patternCount = 0;
    for (uint8_t order : m.orders) patternCount = std::max(patternCount, order + 1);
    const size_t patternBytes = size_t(channels) * 4 * kModuleRows;

    size_t sampleBytes = 0;
    for (int n = 1; n <= kModuleSamples; ++n) sampleBytes += (m.Sample(n).data.size() + 1) & ~1u;
    std::vector<uint8_t> out(kStandardHeaderBytes + size_t(patternCount) * patternBytes +
                             sampleBytes);

    const char title[] = "quenmar";
    std::memcpy(out.data(), title, sizeof title - 1);
    bool allFinetunes[16] = {};  // which finetunes the samples with data use
    int usedFinetunes = 0;
    for (int n = 1; n <= kModuleSamples; ++n) {
        const ModuleSample& s = m.Sample(n);
        const size_t at = 20 + size_t(n - 1) * 30;
        const size_t lengthWords = (s.data.size() + 1) / 2;
        PutBe16(out, at + 22, uint32_t(lengthWords));
        out[at + 24] = s.finetune & 0x0F;
        out[at + 25] = std::min<uint8_t>(s.volume, 64);
        if (s.volume > 64) {
            warnings.push_back("sample " + std::to_string(n) + ": volume " +
                               std::to_string(s.volume) + " plays as 64");
        }
        if (s.finetune > 15) {
            warnings.push_back("sample " + std::to_string(n) + ": finetune " +
                               std::to_string(s.finetune) + " is not 0..15");
        }
        if (!s.data.empty() && !allFinetunes[s.finetune & 15]) {
            allFinetunes[s.finetune & 15] = true;
            ++usedFinetunes;
        }
        uint32_t loopStartWords = 0, loopWords = 1;
        if (s.Loops()) {
            if (s.loopEnd <= s.loopStart || s.loopEnd > s.data.size()) {
                warnings.push_back("sample " + std::to_string(n) + ": the loop " +
                                   std::to_string(s.loopStart) + ".." + std::to_string(s.loopEnd) +
                                   " does not lie inside its " + std::to_string(s.data.size()) +
                                   " bytes: written without");
            } else {
                if (s.loopStart % 2 != 0 || s.loopEnd % 2 != 0) {
                    warnings.push_back("sample " + std::to_string(n) +
                                       ": a loop at odd bytes is rounded to words");
                }
                loopStartWords = s.loopStart / 2u;
                loopWords = std::max(1u, (s.loopEnd - s.loopStart) / 2u);
            }
        }
        PutBe16(out, at + 26, loopStartWords);
        PutBe16(out, at + 28, loopWords);
    }
    out[950] = m.songLength;
    out[951] = 0x7F;
    std::copy(m.orders.begin(), m.orders.end(), out.begin() + 952);
    const std::string signature = channels == 4   ? "M.K."
                                  : channels < 10 ? std::to_string(channels) + "CHN"
                                                  : std::to_string(channels) + "CH";
    std::memcpy(&out[1080], signature.data(), 4);

    // The finetune a note of this cell plays with in a standard player: that of the sample the
    // cell names, or of the last one named in the channel earlier in the pattern; -1 when the
    // pattern does not say (unless every sample has the same finetune).
    const int onlyFinetune = [&] {
        for (int f = 0; f < 16; ++f) {
            if (allFinetunes[f] && usedFinetunes == 1) return f;
        }
        return usedFinetunes == 0 ? 0 : -1;
    }();

    const int firstPattern = m.songLength > 0 ? m.orders[0] : -1;
    for (int p = 0; p < patternCount; ++p) {
        const bool present = cellsUsable && p < int(m.patterns.size());
        std::vector<int> channelSample(static_cast<size_t>(channels), 0);
        for (int row = 0; row < kModuleRows; ++row) {
            std::vector<ModuleCell> cells(static_cast<size_t>(channels));
            for (int ch = 0; ch < channels && present; ++ch) {
                ModuleCell c = m.Cell(p, row, ch);
                if (c.sample > kModuleSamples) {
                    warnings.push_back(Where(p, row, ch) + ": sample " + std::to_string(c.sample) +
                                       " is ignored");
                    c.sample = 0;
                }
                if (c.effect == 7) {
                    c.effect = 0;  // the show's sync command: tremolo in a standard player
                    c.param = 0;
                } else if (c.effect == 0xF && c.param >= 0x20 && c.param < 0x30) {
                    c.param = 0x30;  // the show raises tempos below 48 to 48
                } else if (c.effect == 0xF && c.param == 0) {
                    warnings.push_back(Where(p, row, ch) +
                                       ": F00 waits 256 ticks in the show, a standard player "
                                       "stops or ignores it");
                } else if (c.effect == 0xF && c.param > 0x30 && c.param * 2 % 5 != 0) {
                    warnings.push_back(Where(p, row, ch) + ": tempo " + std::to_string(c.param) +
                                       " runs at " + std::to_string(c.param * 2 / 5) +
                                       " ticks a second in the show");
                }
                if (c.sample != 0) channelSample[size_t(ch)] = c.sample;
                cells[size_t(ch)] = c;
            }
            for (int ch = 0; ch < channels; ++ch) {
                ModuleCell& c = cells[size_t(ch)];
                if (c.noteField == 0) continue;
                const int entry = c.noteField / 2;
                if (c.noteField % 2 != 0 || entry >= kPeriodRows * kPeriodNotes) {
                    warnings.push_back(Where(p, row, ch) + ": note field " +
                                       std::to_string(c.noteField) +
                                       " is no note of the period table: dropped");
                    c.noteField = 0;
                    continue;
                }
                const int finetune = entry / kPeriodNotes;
                const int sample = channelSample[size_t(ch)];
                const int plays = sample != 0 ? (m.Sample(sample).finetune & 15) : onlyFinetune;
                if (plays != finetune) {
                    if (c.effect == 0 && c.param == 0) {
                        c.effect = 0xE;
                        c.param = uint8_t(0x50 | finetune);
                    } else {
                        warnings.push_back(Where(p, row, ch) + ": finetune " +
                                           std::to_string(finetune) +
                                           " needs an E5x but the effect is taken");
                    }
                }
            }
            if (p == firstPattern && row == 0) {
                const bool hasTempo = std::any_of(cells.begin(), cells.end(), [](auto& c) {
                    return c.effect == 0xF && c.param >= 0x20;
                });
                auto free = std::find_if(cells.begin(), cells.end(),
                                         [](auto& c) { return c.effect == 0 && c.param == 0; });
                if (!hasTempo && free != cells.end()) {
                    free->effect = 0xF;
                    free->param = 0x7D;
                } else if (!hasTempo) {
                    warnings.push_back("the first row has no free effect for its F7D");
                }
            }
            size_t at = kStandardHeaderBytes + size_t(p) * patternBytes +
                        size_t(row) * size_t(channels) * 4;
            for (const ModuleCell& c : cells) {
                const uint16_t period =
                    c.noteField == 0 ? 0 : kPeriodTable[0][c.noteField / 2 % kPeriodNotes];
                out[at] = uint8_t((c.sample & 0xF0) | (period >> 8));
                out[at + 1] = uint8_t(period);
                out[at + 2] = uint8_t(((c.sample & 0x0F) << 4) | c.effect);
                out[at + 3] = c.param;
                at += 4;
            }
        }
    }

    size_t at = kStandardHeaderBytes + size_t(patternCount) * patternBytes;
    for (int n = 1; n <= kModuleSamples; ++n) {
        const std::vector<int8_t>& data = m.Sample(n).data;
        if (data.empty()) continue;
        // The card holds the sample's last byte as 0 (the loader's zero run starts there).
        std::memcpy(&out[at], data.data(), data.size() - 1);
        at += (data.size() + 1) & ~size_t(1);
    }
    return out;
}

}  // namespace tools
