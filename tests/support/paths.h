#pragma once
// Where the tests find the sources and the built program.
#include <string>

namespace test {
std::string SourceDir();
std::string BuildDir();
std::string SourcePath(const std::string& relative);
std::string BuildPath(const std::string& relative);
}  // namespace test
