#include "tools/lib/song_source.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace tools {

namespace {

struct Line {
    int number = 0;
    std::vector<std::string> words;
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("line " + std::to_string(number) + ": " + what);
    }
    const std::string& Word(size_t i) const {
        if (i >= words.size()) Fail("missing value after " + words.back());
        return words[i];
    }
    double Number(size_t i) const {
        const std::string& w = Word(i);
        size_t used = 0;
        double v = 0;
        try {
            v = std::stod(w, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != w.size() || !std::isfinite(v)) Fail("not a number: " + w);
        return v;
    }
    int Integer(size_t i) const {
        const double v = Number(i);
        if (v != std::floor(v)) Fail("not a whole number: " + words[i]);
        if (std::abs(v) > std::numeric_limits<int>::max()) Fail("out of range: " + words[i]);
        return int(v);
    }
};

// Words of every line; a word that begins with '#' ends the line.
std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        std::istringstream words(raw);
        Line line;
        line.number = number;
        for (std::string w; words >> w;) {
            if (w[0] == '#') break;
            line.words.push_back(w);
        }
        if (!line.words.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

bool IsTopLevel(const std::string& word) {
    return word == "sample" || word == "pattern" || word == "order" || word == "run";
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

CellSource ParseCell(const Line& line, const std::string& note, const std::string& sample,
                     const std::string& effect) {
    CellSource cell;
    if (note != "---") {
        cell.note = TrackerNoteIndex(note);
        if (cell.note < 0) line.Fail("not a note (C-1 .. B-3): " + note);
    }
    if (sample != "..") {
        if (sample.size() != 2 || !std::isdigit(uint8_t(sample[0])) ||
            !std::isdigit(uint8_t(sample[1]))) {
            line.Fail("not a sample number (01 .. 31): " + sample);
        }
        cell.sample = std::stoi(sample);
        if (cell.sample < 1 || cell.sample > 31) line.Fail("sample out of 1..31: " + sample);
    }
    if (effect != "...") {
        if (effect.size() != 3) line.Fail("not an effect (three hex digits): " + effect);
        const int c = HexDigit(effect[0]), hi = HexDigit(effect[1]), lo = HexDigit(effect[2]);
        if (c < 0 || hi < 0 || lo < 0) line.Fail("not an effect (three hex digits): " + effect);
        cell.effect = c;
        cell.param = hi * 16 + lo;
        cell.hasEffect = true;
    }
    return cell;
}

void ParsePatternRow(const Line& line, PatternSource& pattern, int& lastRow) {
    std::vector<std::string> fields;
    for (size_t i = 1; i < line.words.size(); ++i) {
        if (line.words[i] != "|") fields.push_back(line.words[i]);
    }
    const std::string& rowWord = line.words[0];
    if (rowWord.size() != 2 || !std::isdigit(uint8_t(rowWord[0])) ||
        !std::isdigit(uint8_t(rowWord[1]))) {
        line.Fail("expected a row number 00..63 or a statement: " + rowWord);
    }
    const int row = std::stoi(rowWord);
    if (row >= pattern.rows) line.Fail("row " + rowWord + " beyond the pattern's rows");
    if (row <= lastRow) line.Fail("rows must rise: " + rowWord);
    lastRow = row;
    if (fields.size() != 12) line.Fail("a row needs four cells of three fields");
    for (int c = 0; c < 4; ++c) {
        pattern.cells[size_t(row * 4 + c)] = ParseCell(
            line, fields[size_t(3 * c)], fields[size_t(3 * c + 1)], fields[size_t(3 * c + 2)]);
    }
}

SynthLine ParseSynthLine(const Line& line) {
    SynthLine s;
    s.line = line.number;
    s.kind = line.Word(1);
    for (size_t i = 2; i < line.words.size(); i += 2) {
        SynthParam p;
        p.key = line.words[i];
        std::string list = line.Word(i + 1);
        for (size_t at = 0;;) {
            const size_t comma = list.find(',', at);
            p.values.push_back(list.substr(at, comma - at));
            if (p.values.back().empty()) line.Fail("empty value in " + list);
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        s.params.push_back(std::move(p));
    }
    return s;
}

void ParseSampleLine(const Line& line, SampleSource& sample) {
    const std::string& key = line.words[0];
    if (key == "rate") {
        if (TrackerNoteIndex(line.Word(1)) < 0) line.Fail("not a note: " + line.Word(1));
        sample.rateNote = line.Word(1);
    } else if (key == "length") {
        sample.lengthSeconds = line.Number(1);
        if (sample.lengthSeconds <= 0) line.Fail("length must be positive");
    } else if (key == "loop") {
        sample.loops = true;
        sample.loopStartSeconds = line.Number(1);
        sample.loopBytes = line.Integer(2);
        if (sample.loopStartSeconds < 0 || sample.loopBytes < 16) line.Fail("loop out of range");
    } else if (key == "volume") {
        sample.volume = line.Integer(1);
        if (sample.volume < 0 || sample.volume > 64) line.Fail("volume out of 0..64");
    } else if (key == "peak") {
        sample.peak = line.Number(1);
        if (sample.peak <= 0 || sample.peak >= 1) line.Fail("peak out of (0, 1)");
    } else if (key == "drive") {
        sample.drive = line.Number(1);
        if (sample.drive < 0) line.Fail("drive must not be negative");
    } else if (key == "fade") {
        sample.fadeSeconds = line.Number(1);
        if (sample.fadeSeconds < 0) line.Fail("fade must not be negative");
    } else if (key == "layer") {
        sample.layers.push_back(ParseSynthLine(line));
    } else if (key == "filter") {
        sample.filters.push_back(ParseSynthLine(line));
    } else {
        line.Fail("unknown sample setting: " + key);
    }
}

}  // namespace

int TrackerNoteIndex(const std::string& name) {
    static const char* const kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                           "F#", "G-", "G#", "A-", "A#", "B-"};
    if (name.size() != 3 || name[2] < '1' || name[2] > '3') return -1;
    for (int i = 0; i < 12; ++i) {
        if (name.compare(0, 2, kNames[i]) == 0) return (name[2] - '1') * 12 + i;
    }
    return -1;
}

const PatternSource* SongSource::FindPattern(const std::string& name) const {
    for (const PatternSource& p : patterns) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

SongSource ParseSong(const std::string& text) {
    SongSource song;
    SampleSource* sample = nullptr;
    PatternSource* pattern = nullptr;
    int lastRow = -1;
    for (const Line& line : SplitLines(text)) {
        const std::string& head = line.words[0];
        if (IsTopLevel(head)) {
            sample = nullptr;
            pattern = nullptr;
        }
        if (head == "sample") {
            SampleSource s;
            s.line = line.number;
            s.number = line.Integer(1);
            s.name = line.Word(2);
            if (s.number < 1 || s.number > 31) line.Fail("sample number out of 1..31");
            for (const SampleSource& other : song.samples) {
                if (other.number == s.number) line.Fail("sample defined twice");
            }
            song.samples.push_back(std::move(s));
            sample = &song.samples.back();
        } else if (head == "pattern") {
            PatternSource p;
            p.line = line.number;
            p.name = line.Word(1);
            if (song.FindPattern(p.name)) line.Fail("pattern defined twice: " + p.name);
            if (line.words.size() > 2) {
                if (line.words[2] != "rows") line.Fail("expected rows N");
                p.rows = line.Integer(3);
                if (p.rows < 1 || p.rows > 64) line.Fail("rows out of 1..64");
            }
            p.cells.resize(64 * 4);
            song.patterns.push_back(std::move(p));
            pattern = &song.patterns.back();
            lastRow = -1;
        } else if (head == "order") {
            if (line.words.size() < 2) line.Fail("order names no pattern");
            song.order.insert(song.order.end(), line.words.begin() + 1, line.words.end());
        } else if (head == "run") {
            PlanRun r;
            r.line = line.number;
            r.part = line.Word(1);
            r.variant = line.Integer(2);
            r.start = line.Number(3);
            r.end = line.Number(4);
            r.reason = line.Word(5);
            if (r.reason == "sync") {
                r.value = line.Integer(6);
            } else if (r.reason != "limit") {
                line.Fail("a run ends by limit or sync: " + r.reason);
            }
            song.plan.push_back(std::move(r));
        } else if (sample) {
            ParseSampleLine(line, *sample);
        } else if (pattern) {
            ParsePatternRow(line, *pattern, lastRow);
        } else {
            line.Fail("unknown statement: " + head);
        }
    }
    for (const SampleSource& s : song.samples) {
        if (s.loops == (s.lengthSeconds > 0)) {
            throw std::runtime_error("line " + std::to_string(s.line) + ": sample " + s.name +
                                     " needs either length or loop");
        }
    }
    return song;
}

}  // namespace tools
