#include "host/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace host {

namespace {

std::atomic<int> interrupts{0};
bool terminalOut = false;

// What the signal handler may touch: fixed buffers, filled before they are published.
constexpr int kMaxFiles = 4;
char temporaryFiles[kMaxFiles][4096];
std::atomic<int> temporaryCount{0};

void OnInterrupt(int) {
    if (interrupts.fetch_add(1) == 0) return;
    const int n = temporaryCount.load();
    for (int i = 0; i < n; ++i) ::unlink(temporaryFiles[i]);
    if (terminalOut) {
        // A status line may be half drawn: leave the cursor on a fresh line.
        static const char kFreshLine[] = "\r\x1b[K\r\n";
        ssize_t ignored = ::write(STDOUT_FILENO, kFreshLine, sizeof kFreshLine - 1);
        (void)ignored;
    }
    ::_exit(130);
}

}  // namespace

void InstallInterruptHandlers() {
    terminalOut = ::isatty(STDOUT_FILENO) != 0;
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool InterruptRequested() {
    return interrupts.load() > 0;
}

void RegisterTemporaryFile(const std::string& path) {
    const int n = temporaryCount.load();
    if (n >= kMaxFiles || path.size() >= sizeof temporaryFiles[0]) return;
    std::memcpy(temporaryFiles[n], path.c_str(), path.size() + 1);
    temporaryCount.store(n + 1);
}

void ForgetTemporaryFiles() {
    temporaryCount.store(0);
}

}  // namespace host
