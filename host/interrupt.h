#pragma once
// Ctrl+C (SIGINT) and SIGTERM. The first asks the run to end the way Esc ends it, through the
// show's own clean shutdown where the clock allows (a recording keeps what it has); an output
// that can no longer be written asks the same without a signal. The second signal ends the
// process at once: it stops the encoder's process group, keeps a recording's partial file,
// removes the temporary files of the other unfinished outputs and leaves the terminal on a
// fresh line.
#include <sys/types.h>

#include <string>

namespace host {

void InstallInterruptHandlers();
// A signal came, or an output asked the run to stop.
bool InterruptRequested();
// SIGINT or SIGTERM when one came (the first), else 0.
int InterruptSignal();
// The exit code of a run a signal ended: 128 + the signal (130 for SIGINT, 143 for SIGTERM);
// 130 when an output asked the run to stop.
int InterruptExitCode();
// An output failed: the run ends as after a first interrupt, without a signal.
void RequestStop();

// What the second signal finds (a few entries at a time; each call returns the entry to forget,
// or -1 when none was free).
int RegisterTemporaryFile(const std::string& path);  // removed
// Linked to `keepAs` when no file has that name by then, and the temporary removed; `message`
// is written to the error stream when that worked.
int RegisterPartialFile(const std::string& path, const std::string& keepAs,
                        const std::string& message);
void ForgetFile(int entry);
// A child's process group, sent SIGKILL (it is in a group of its own, so the terminal's signal
// does not reach it).
int RegisterChild(pid_t group);
void ForgetChild(int entry);

// The first interrupt forgotten (for tests that interrupt on purpose).
void ResetInterruptForTest();

}  // namespace host
