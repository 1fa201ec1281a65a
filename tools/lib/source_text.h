#pragma once
// The readable sources of the artwork: lines of words, '#' to the end of a line a comment.
// A malformed source stops the tool with a message that names the line. Every number is read
// as a finite double and range-checked before it becomes an integer or a size, so no value of a
// source can overflow a conversion or ask for an unbounded allocation.
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct SourceLine {
    int number = 0;                  // from 1
    std::vector<std::string> words;  // at least one
    // The word at `index` as a number; throws with the line number when absent or malformed.
    double Number(size_t index) const;
    // ... and within lo..hi, or "WHAT out of LO..HI" naming the line.
    double Number(size_t index, double lo, double hi, const std::string& what) const;
    // A whole number; any value beyond an int's range is refused before the conversion.
    int Integer(size_t index) const;
    int Integer(size_t index, int lo, int hi, const std::string& what) const;
    [[noreturn]] void Fail(const std::string& what) const;
};

std::vector<SourceLine> ParseSource(const std::string& text);

// A bound or a value in a message: "20", "0.5", "1e+06".
std::string FormatNumber(double v);

// Whole files; throw std::runtime_error naming the path on failure.
std::string ReadTextFile(const std::string& path);
std::vector<uint8_t> ReadBinaryFile(const std::string& path);
void WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace tools
