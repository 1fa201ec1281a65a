#pragma once
// Ctrl+C (SIGINT) and SIGTERM. The first asks the show to end the way Esc ends it, through its
// own clean shutdown; the second ends the process at once, leaving the terminal on a fresh line
// and removing the temporary files of an unfinished recording.
#include <string>

namespace host {

void InstallInterruptHandlers();
bool InterruptRequested();

// Files the second interrupt removes (a few, registered while a recording runs).
void RegisterTemporaryFile(const std::string& path);
void ForgetTemporaryFiles();

}  // namespace host
