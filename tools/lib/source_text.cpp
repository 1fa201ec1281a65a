#include "tools/lib/source_text.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace tools {

std::string FormatNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

double SourceLine::Number(size_t index) const {
    if (index >= words.size()) Fail("missing value " + std::to_string(index));
    size_t used = 0;
    double v = 0;
    try {
        v = std::stod(words[index], &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != words[index].size() || !std::isfinite(v)) Fail("not a number: " + words[index]);
    return v;
}

double SourceLine::Number(size_t index, double lo, double hi, const std::string& what) const {
    const double v = Number(index);
    if (v < lo || v > hi) Fail(what + " out of " + FormatNumber(lo) + ".." + FormatNumber(hi));
    return v;
}

int SourceLine::Integer(size_t index) const {
    return Integer(index, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                   "integer " + (index < words.size() ? words[index] : std::string()));
}

int SourceLine::Integer(size_t index, int lo, int hi, const std::string& what) const {
    const double v = Number(index, lo, hi, what);
    if (v != std::floor(v)) Fail("not an integer: " + words[index]);
    if (std::abs(v) > std::numeric_limits<int>::max()) Fail("out of range: " + words[index]);
    return int(v);
}

void SourceLine::Fail(const std::string& what) const {
    throw std::runtime_error("line " + std::to_string(number) + ": " + what);
}

std::vector<SourceLine> ParseSource(const std::string& text) {
    std::vector<SourceLine> lines;
    std::istringstream in(text);
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        if (const size_t hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
        std::istringstream words(raw);
        SourceLine line;
        line.number = number;
        for (std::string w; words >> w;) line.words.push_back(w);
        if (!line.words.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> ReadBinaryFile(const std::string& path) {
    const std::string text = ReadTextFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

void WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace tools
