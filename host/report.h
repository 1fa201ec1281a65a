#pragma once
// The machine's report and the program's timeline as text files, for the user and for tests
// that run the program as a subprocess.
#include <string>

#include "platform/runner.h"

namespace host {

std::string FormatReport(const pc::RunResult& result);
std::string FormatTimeline(const pc::RunResult& result);
// The text in place of the file, whole (host/output_file.h); false with the message in `error`
// (when given) if it could not be written.
bool WriteTextFile(const std::string& path, const std::string& text, std::string* error = nullptr);

}  // namespace host
