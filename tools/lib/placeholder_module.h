#pragma once
// A stand-in for the show's music: a small module in the show's format built from
// data/module_placeholder.txt, until the composed module replaces it.
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// The unpacked module: header, 32 sample records, patterns, sample data.
std::vector<uint8_t> BuildPlaceholderModule(const std::string& source);

}  // namespace tools
