#include "tools/lib/placeholder_module.h"

#include <algorithm>
#include <stdexcept>

#include "tools/lib/source_text.h"

namespace tools {

namespace {

constexpr int kHeaderBytes = 648;  // song header, channel and pattern counts, 32 records
constexpr int kRecordsOffset = 136;
constexpr int kRecordBytes = 16;
constexpr int kChannels = 4;
constexpr int kPatternBytes = kChannels * 256;
constexpr uint32_t kFirstSampleAddress = 100;  // card addresses 0..99 are silence
constexpr uint32_t kSilenceAfter = 100;

void Put16(std::vector<uint8_t>& m, size_t at, uint32_t v) {
    m[at] = uint8_t(v);
    m[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& m, size_t at, uint32_t v) {
    Put16(m, at, v & 0xFFFF);
    Put16(m, at + 2, v >> 16);
}

struct Sample {
    std::vector<int8_t> data;
    uint8_t volume = 0;
};

std::vector<int8_t> Wave(const SourceLine& line, const std::string& kind, int length) {
    if (length < 4 || length > 4096 || length % 2) line.Fail("sample length 4..4096, even");
    std::vector<int8_t> wave(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        const int phase = i * 4 * 64 / length;  // 0..255 over one period
        if (kind == "triangle") {
            const int t = phase < 128 ? phase : 255 - phase;  // 0..127..0
            wave[size_t(i)] = int8_t(t * 2 - 127);
        } else if (kind == "square") {
            wave[size_t(i)] = int8_t(phase < 128 ? 96 : -96);
        } else {
            line.Fail("unknown wave " + kind);
        }
    }
    return wave;
}

}  // namespace

std::vector<uint8_t> BuildPlaceholderModule(const std::string& source) {
    std::vector<int> order;
    Sample samples[32];
    struct Note {
        int pattern, row, channel, note, sample, effect, param;
    };
    std::vector<Note> notes;
    int patterns = 0;
    for (const SourceLine& line : ParseSource(source)) {
        const std::string& key = line.words[0];
        if (key == "order") {
            for (size_t i = 1; i < line.words.size(); ++i) {
                const int p = line.Integer(i);
                if (p < 0 || p > 63) line.Fail("pattern numbers 0..63");
                order.push_back(p);
                patterns = std::max(patterns, p + 1);
            }
        } else if (key == "sample") {
            if (line.words.size() != 5) line.Fail("sample N WAVE LENGTH VOLUME");
            const int n = line.Integer(1);
            if (n < 1 || n > 31) line.Fail("sample numbers 1..31");
            const int volume = line.Integer(4);
            if (volume < 0 || volume > 64) line.Fail("volume 0..64");
            samples[n].data = Wave(line, line.words[2], line.Integer(3));
            samples[n].volume = uint8_t(volume);
        } else if (key == "note") {
            if (line.words.size() != 6 && line.words.size() != 8) line.Fail("wrong note");
            Note n{line.Integer(1),
                   line.Integer(2),
                   line.Integer(3),
                   line.Integer(4),
                   line.Integer(5),
                   0,
                   0};
            if (line.words.size() == 8) {
                n.effect = line.Integer(6);
                n.param = line.Integer(7);
            }
            if (n.row < 0 || n.row > 63 || n.channel < 0 || n.channel >= kChannels || n.note < 1 ||
                n.note > 35 || n.sample < 0 || n.sample > 31 || n.effect < 0 || n.effect > 15 ||
                n.param < 0 || n.param > 255 || n.pattern < 0) {
                line.Fail("note out of range");
            }
            notes.push_back(n);
        } else {
            line.Fail("unknown setting " + key);
        }
    }
    if (order.empty() || order.size() > 128) throw std::runtime_error("song of 1..128 positions");

    size_t sampleBytes = 0;
    for (int n = 1; n < 32; ++n) sampleBytes += samples[n].data.size();
    std::vector<uint8_t> m(size_t(kHeaderBytes) + size_t(patterns) * kPatternBytes + sampleBytes,
                           0);
    m[0] = uint8_t(order.size());
    for (size_t i = 0; i < order.size(); ++i) m[2 + i] = uint8_t(order[i]);
    m[130] = 'Q', m[131] = 'M', m[132] = 'P', m[133] = 'H';  // not read by the loader
    m[134] = kChannels;
    m[135] = uint8_t(patterns);

    // Each sample, empty ones too, at the previous start + length + 100: 100 bytes of silence
    // after every sample.
    uint32_t start = kFirstSampleAddress;
    size_t data = kHeaderBytes + size_t(patterns) * kPatternBytes;
    for (int n = 1; n <= 32; ++n) {
        const size_t record = kRecordsOffset + size_t(n - 1) * kRecordBytes;
        const uint32_t length = n < 32 ? uint32_t(samples[n].data.size()) : 0;
        Put32(m, record + 0, start);
        Put16(m, record + 4, length);
        Put32(m, record + 6, start + length - 1);
        m[record + 10] = n < 32 ? samples[n].volume : 0;
        Put16(m, record + 12, 0);
        Put16(m, record + 14, length);  // the whole sample loops (0 or 2 would mean no loop)
        if (n < 32) {
            for (int8_t v : samples[n].data) m[data++] = uint8_t(v);
        }
        start += length + kSilenceAfter;
    }

    for (const Note& n : notes) {
        if (n.pattern >= patterns) throw std::runtime_error("a note in a pattern not played");
        const size_t cell = kHeaderBytes + size_t(n.pattern) * kPatternBytes +
                            size_t(n.row) * kChannels * 4 + size_t(n.channel) * 4;
        const int field = n.note * 2;  // byte offset into the period table, finetune row 0
        m[cell + 0] = uint8_t((n.sample & 0xF0) | ((field >> 8) & 0x0F));
        m[cell + 1] = uint8_t(field);
        m[cell + 2] = uint8_t(((n.sample & 0x0F) << 4) | n.effect);
        m[cell + 3] = uint8_t(n.param);
    }
    return m;
}

}  // namespace tools
