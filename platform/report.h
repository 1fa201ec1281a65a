#pragma once
// The machine's report and the program's timeline as text files, for the user and for tests
// that run the program as a subprocess.
#include <string>

#include "platform/runner.h"

namespace pc {

std::string FormatReport(const RunResult& result);
std::string FormatTimeline(const RunResult& result);
bool WriteTextFile(const std::string& path, const std::string& text);

}  // namespace pc
