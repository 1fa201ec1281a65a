#pragma once
// The machine's report and the program's timeline as text files, for the user and for tests
// that run the program as a subprocess.
#include <string>

#include "platform/runner.h"

namespace host {

std::string FormatReport(const pc::RunResult& result);
std::string FormatTimeline(const pc::RunResult& result);
bool WriteTextFile(const std::string& path, const std::string& text);

}  // namespace host
