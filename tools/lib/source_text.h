#pragma once
// The readable sources of the artwork: lines of words, '#' to the end of a line a comment.
// A malformed source stops the tool with a message that names the line.
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct SourceLine {
    int number = 0;                  // from 1
    std::vector<std::string> words;  // at least one
    // The word at `index` as a number; throws with the line number when absent or malformed.
    double Number(size_t index) const;
    int Integer(size_t index) const;
    [[noreturn]] void Fail(const std::string& what) const;
};

std::vector<SourceLine> ParseSource(const std::string& text);

// Whole files; throw std::runtime_error naming the path on failure.
std::string ReadTextFile(const std::string& path);
std::vector<uint8_t> ReadBinaryFile(const std::string& path);
void WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace tools
