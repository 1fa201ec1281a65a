#include "tools/lib/mod_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace tools {

namespace {

// The standard module's layout: a 20-byte title, 31 sample headers of 30 bytes, the song
// (length, restart byte, 128 orders), the signature, then the patterns and the samples.
constexpr size_t kSampleHeadersAt = 20;
constexpr size_t kSampleHeaderBytes = 30;
constexpr size_t kSongLengthAt = 950;
constexpr size_t kRestartAt = 951;
constexpr size_t kOrdersAt = 952;
constexpr size_t kSignatureAt = 1080;
constexpr size_t kPatternsAt = 1084;
constexpr size_t kLargestSample = 64000;  // the show's transfer block
constexpr int kNoVolumeAbove = 64;

// Effect commands of the standard format that the mapping below looks at.
enum Command : uint8_t {
    kArpeggio = 0x0,
    kVibrato = 0x4,
    kPortaVolumeSlide = 0x5,
    kVibratoVolumeSlide = 0x6,
    kSync = 0x7,  // the show's own: tremolo in a standard player
    kSampleOffset = 0x9,
    kVolumeSlide = 0xA,
    kExtended = 0xE,
    kSpeedTempo = 0xF,
};
constexpr uint8_t kSetFinetune = 0x5;  // E5x

// The Ex commands the show's player ignores, by x.
const char* UnplayedExtended(uint8_t x) {
    switch (x) {
        case 0x0:
            return "filter";
        case 0x3:
            return "glissando";
        case 0x4:
            return "vibrato waveform";
        case 0x7:
            return "tremolo waveform";
        case 0xD:
            return "note delay";
        case 0xE:
            return "pattern delay";
        case 0xF:
            return "invert loop";
        default:
            return nullptr;
    }
}

uint16_t Be16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}

std::string CommandName(uint8_t effect, uint8_t param) {
    char text[8];
    std::snprintf(text, sizeof text, "%X%02X", effect, param);
    return text;
}

// Rows from 0 and channels from 1, as trackers show them.
std::string CellName(int pattern, int row, int channel) {
    return "pattern " + std::to_string(pattern) + " row " + std::to_string(row) + " channel " +
           std::to_string(channel + 1);
}

std::string NoteName(int note) {
    static const char* const kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                           "F#", "G-", "G#", "A-", "A#", "B-"};
    return kNames[note % 12] + std::to_string(note / 12 + 1);
}

// The note of the finetune-0 row nearest to `period` (by pitch); -1 when the period lies more
// than half a semitone outside the three octaves.
int NoteOfPeriod(uint16_t period, bool& exact) {
    const double halfSemitone = std::pow(2.0, 1.0 / 24);
    const uint16_t(&row)[kPeriodNotes] = kPeriodTable[0];
    exact = false;
    if (period > row[0] * halfSemitone || period < row[kPeriodNotes - 1] / halfSemitone) return -1;
    int best = 0;
    for (int note = 0; note < kPeriodNotes; ++note) {
        if (row[note] == period) {
            exact = true;
            return note;
        }
        if (std::abs(std::log(double(period) / row[note])) <
            std::abs(std::log(double(period) / row[best]))) {
            best = note;
        }
    }
    return best;
}

// What a standard player keeps per channel from cell to cell, and the show's player does not.
struct ChannelMemory {
    uint8_t finetune = 0;  // 0..15: the row of the period table
    uint8_t vibratoSpeed = 0, vibratoDepth = 0;
    uint8_t sampleOffset = 0;
};

struct RawCell {
    uint8_t sample;
    uint16_t period;
    uint8_t effect;
    uint8_t param;
};

RawCell ReadCell(const uint8_t* b) {
    return RawCell{uint8_t((b[0] & 0xF0) | (b[2] >> 4)), uint16_t(((b[0] & 0x0F) << 8) | b[1]),
                   uint8_t(b[2] & 0x0F), b[3]};
}

class Converter {
  public:
    Converter(const std::vector<uint8_t>& file, Module& module, int channels)
        : file_(file), m_(module), channels_(channels) {}

    // One pattern with the channels' memories on entry; leaves them as the pattern ends.
    ModulePattern Pattern(int p, std::vector<ChannelMemory>& memory,
                          std::vector<std::string>& warnings) {
        ModulePattern cells = EmptyPattern(channels_);
        const uint8_t* at = file_.data() + kPatternsAt + size_t(p) * channels_ * 4 * kModuleRows;
        for (int row = 0; row < kModuleRows; ++row) {
            for (int ch = 0; ch < channels_; ++ch, at += 4) {
                cells[size_t(row * channels_ + ch)] =
                    Cell(ReadCell(at), memory[size_t(ch)], CellName(p, row, ch), warnings);
            }
        }
        return cells;
    }

  private:
    ModuleCell Cell(const RawCell& in, ChannelMemory& memory, const std::string& where,
                    std::vector<std::string>& warnings) {
        if (in.sample > kModuleSamples) {
            throw std::runtime_error(where + ": sample " + std::to_string(in.sample) +
                                     ": the format holds samples 1..31");
        }
        ModuleCell c{in.sample, 0, in.effect, in.param};
        if (in.sample != 0) memory.finetune = m_.Sample(in.sample).finetune;
        const uint8_t x = in.param >> 4, y = in.param & 0x0F;
        auto unplayed = [&](const char* name) {
            warnings.push_back(where + ": " + CommandName(in.effect, in.param) + " (" + name +
                               ") is not played by the show: kept, the player ignores it");
        };
        switch (in.effect) {
            case kArpeggio:
                if (in.param != 0) unplayed("arpeggio");
                break;
            case kVibrato:
                if (x != 0) memory.vibratoSpeed = x;
                if (y != 0) memory.vibratoDepth = y;
                c.param = uint8_t((memory.vibratoSpeed << 4) | memory.vibratoDepth);
                break;
            case kPortaVolumeSlide:
                if (in.period != 0) {
                    warnings.push_back(where + ": " + CommandName(in.effect, in.param) +
                                       " with a note starts the note at once in the show (a "
                                       "tracker slides to it)");
                }
                if (x != 0) c.param = uint8_t(x << 4);
                break;
            case kVibratoVolumeSlide:
                unplayed("vibrato and volume slide");
                break;
            case kSampleOffset:
                if (in.param != 0) memory.sampleOffset = in.param;
                c.param = memory.sampleOffset;
                break;
            case kVolumeSlide:
                if (x != 0) c.param = uint8_t(x << 4);
                break;
            case kExtended:
                if (x == kSetFinetune) {
                    memory.finetune = y;
                    c.effect = c.param = 0;
                } else if (const char* name = UnplayedExtended(x)) {
                    unplayed(name);
                }
                break;
            case kSpeedTempo:
                if (in.param == 0) {
                    warnings.push_back(where +
                                       ": F00 waits 256 ticks for the next row in the "
                                       "show (a tracker stops the song)");
                } else if (in.param >= 0x20 && in.param < 0x30) {
                    warnings.push_back(where + ": tempo " + std::to_string(in.param) +
                                       " plays as 48 in the show");
                }
                break;
            default:
                break;
        }
        if (in.period != 0) {
            bool exact = false;
            const int note = NoteOfPeriod(in.period, exact);
            if (note < 0) {
                throw std::runtime_error(where + ": period " + std::to_string(in.period) +
                                         " lies outside the show's three octaves (C-1, period "
                                         "856, to B-3, period 113)");
            }
            if (!exact) {
                warnings.push_back(where + ": period " + std::to_string(in.period) +
                                   " is no note of the period table: taken as " + NoteName(note) +
                                   " (" + std::to_string(kPeriodTable[0][note]) + ")");
            }
            c.noteField = NoteField(memory.finetune, note);
            // C-1 at finetune 0 is field 0, "no note": finetune -8 holds period 856 as its
            // second entry.
            if (c.noteField == 0) c.noteField = NoteField(8, 1);
        }
        return c;
    }

    const std::vector<uint8_t>& file_;
    Module& m_;
    int channels_;
};

}  // namespace

int StandardModuleChannels(const std::vector<uint8_t>& file) {
    if (file.size() < kPatternsAt) return 0;
    const std::string signature(file.begin() + kSignatureAt, file.begin() + kPatternsAt);
    if (signature == "M.K." || signature == "M!K!" || signature == "4CHN" || signature == "FLT4") {
        return 4;
    }
    if (signature == "6CHN") return 6;
    if (signature == "8CHN") return 8;
    return 0;
}

Module ReadStandardModule(const std::vector<uint8_t>& file, std::vector<std::string>& warnings,
                          std::vector<std::string>& notes) {
    const int channels = StandardModuleChannels(file);
    if (channels == 0) {
        std::string shown;
        for (size_t i = kSignatureAt; i < std::min(file.size(), kPatternsAt); ++i) {
            const uint8_t b = file[i];
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            shown += b >= 0x20 && b < 0x7F ? std::string(1, char(b)) : std::string(hex);
        }
        throw std::runtime_error(
            file.size() < kPatternsAt
                ? "the file ends inside the 1,084-byte header of a 31-sample tracker module"
                : "no 31-sample tracker module of 4, 6 or 8 channels: the signature at byte "
                  "1,080 is \"" +
                      shown + "\" (M.K., M!K!, 4CHN or FLT4; 6CHN, 8CHN)");
    }
    Module m;
    m.channelCount = uint8_t(channels);
    m.songLength = file[kSongLengthAt];
    if (m.songLength < 1 || m.songLength > 128) {
        throw std::runtime_error("song length " + std::to_string(m.songLength) +
                                 ": the show plays 1..128 positions");
    }
    m.restart = file[kRestartAt];
    std::copy_n(file.begin() + kOrdersAt, 128, m.orders.begin());
    std::copy_n(file.begin() + kSignatureAt, 4, m.signature.begin());

    // The file holds as many patterns as the highest of all 128 orders names; the song plays
    // those up to the highest of its own positions.
    const int filePatterns = *std::max_element(m.orders.begin(), m.orders.end()) + 1;
    const int played = *std::max_element(m.orders.begin(), m.orders.begin() + m.songLength) + 1;
    const size_t patternBytes = size_t(channels) * 4 * kModuleRows;
    size_t at = kPatternsAt + size_t(filePatterns) * patternBytes;
    if (file.size() < at) {
        throw std::runtime_error("the file ends inside its " + std::to_string(filePatterns) +
                                 " patterns");
    }

    for (int n = 1; n <= kModuleSamples; ++n) {
        const uint8_t* h = file.data() + kSampleHeadersAt + size_t(n - 1) * kSampleHeaderBytes;
        std::string name(reinterpret_cast<const char*>(h),
                         strnlen(reinterpret_cast<const char*>(h), 22));
        const std::string label =
            "sample " + std::to_string(n) + (name.empty() ? "" : " (\"" + name + "\")");
        const size_t length = size_t(Be16(h + 22)) * 2;
        ModuleSample& s = m.Sample(n);
        s.finetune = h[24] & 0x0F;
        s.volume = h[25];
        if (s.volume > kNoVolumeAbove) {
            warnings.push_back(label + ": volume " + std::to_string(s.volume) + " plays as 64");
            s.volume = kNoVolumeAbove;
        }
        if (length > kLargestSample) {
            throw std::runtime_error(label + " has " + std::to_string(length) +
                                     " bytes: the show loads samples of at most 64,000");
        }
        if (file.size() - at < length) {
            throw std::runtime_error("the file ends inside the data of " + label + " (" +
                                     std::to_string(file.size() - at) + " of its " +
                                     std::to_string(length) + " bytes)");
        }
        s.data.assign(reinterpret_cast<const int8_t*>(file.data() + at),
                      reinterpret_cast<const int8_t*>(file.data() + at + length));
        at += length;
        const size_t loopStart = size_t(Be16(h + 26)) * 2, loopLength = size_t(Be16(h + 28)) * 2;
        if (loopLength <= 2) continue;  // a loop of one word: none
        if (loopStart >= length) {
            warnings.push_back(label + ": its loop starts at byte " + std::to_string(loopStart) +
                               ", past its " + std::to_string(length) +
                               " bytes: played without a loop");
            continue;
        }
        if (loopStart + loopLength > length) {
            warnings.push_back(label + ": its loop ends at byte " +
                               std::to_string(loopStart + loopLength) + ", past its " +
                               std::to_string(length) + " bytes: cut there");
        }
        s.loopStart = uint16_t(loopStart);
        s.loopEnd = uint16_t(std::min(loopStart + loopLength, length));
    }
    LayOutSamples(m);

    // The memories follow the song's positions in order; every pattern is converted as at
    // the first position that plays it, one that no position plays as from the start.
    Converter converter(file, m, channels);
    std::vector<std::optional<ModulePattern>> patterns(static_cast<size_t>(played));
    std::vector<int> firstPosition(static_cast<size_t>(played), -1);
    std::vector<ChannelMemory> memory(static_cast<size_t>(channels));
    for (int pos = 0; pos < m.songLength; ++pos) {
        const int p = m.orders[size_t(pos)];
        std::vector<std::string> patternWarnings;
        ModulePattern cells = converter.Pattern(p, memory, patternWarnings);
        if (!patterns[size_t(p)]) {
            patterns[size_t(p)] = std::move(cells);
            firstPosition[size_t(p)] = pos;
            warnings.insert(warnings.end(), patternWarnings.begin(), patternWarnings.end());
        } else if (cells != *patterns[size_t(p)]) {
            warnings.push_back("pattern " + std::to_string(p) + " at position " +
                               std::to_string(pos) +
                               " follows other finetunes or effect memories than at position " +
                               std::to_string(firstPosition[size_t(p)]) + ": converted as there");
        }
    }
    for (int p = 0; p < played; ++p) {
        if (patterns[size_t(p)]) continue;
        std::vector<ChannelMemory> fresh(static_cast<size_t>(channels));
        patterns[size_t(p)] = converter.Pattern(p, fresh, warnings);
    }
    std::map<int, int> syncCells;  // value -> cells
    for (std::optional<ModulePattern>& p : patterns) {
        for (const ModuleCell& c : *p) {
            if (c.effect == kSync) ++syncCells[c.param];
        }
        m.patterns.push_back(std::move(*p));
    }
    if (!syncCells.empty()) {
        std::string values;
        for (const auto& [value, cells] : syncCells) {
            values += (values.empty() ? "" : ", ") + std::to_string(value) + " (" +
                      std::to_string(cells) + (cells == 1 ? " cell)" : " cells)");
        }
        notes.push_back(
            "7xx is the show's sync command, no tremolo: its values end or steer "
            "parts of the show (4 ends the first bump part, 5 the second; 6, 1, 2 "
            "and 3 steer the text part); this module writes " +
            values);
    }
    return m;
}

}  // namespace tools
