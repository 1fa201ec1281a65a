#include "host/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace host {

namespace {

std::atomic<int> interrupts{0};
std::atomic<int> firstSignal{0};
std::atomic<bool> stopRequested{false};
bool terminalOut = false;

// What the handler may touch: fixed buffers, filled before they are published (kFree ->
// kFilling -> kReady), so the handler reads only whole entries.
enum : int { kFree, kFilling, kReady };
constexpr size_t kPathMax = 4096;
struct FileEntry {
    std::atomic<int> state{kFree};
    char path[kPathMax];
    char keepAs[kPathMax];  // empty: remove
    char message[kPathMax + 128];
};
constexpr int kMaxFiles = 16;
FileEntry files[kMaxFiles];
constexpr int kMaxChildren = 4;
std::atomic<pid_t> children[kMaxChildren];

void Say(const char* text) {
    ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

void OnInterrupt(int signal) {
    int expected = 0;
    firstSignal.compare_exchange_strong(expected, signal);
    if (interrupts.fetch_add(1) == 0) return;
    for (std::atomic<pid_t>& child : children) {
        const pid_t group = child.load();
        if (group > 0) ::kill(-group, SIGKILL);
    }
    if (terminalOut) {
        // A status line may be half drawn: leave the cursor on a fresh line.
        static const char kFreshLine[] = "\r\x1b[K\r\n";
        ssize_t ignored = ::write(STDOUT_FILENO, kFreshLine, sizeof kFreshLine - 1);
        (void)ignored;
    }
    for (FileEntry& f : files) {
        if (f.state.load() != kReady) continue;
        if (f.keepAs[0] != '\0' && ::link(f.path, f.keepAs) == 0) {
            ::unlink(f.path);
            Say(f.message);
        } else if (f.keepAs[0] == '\0') {
            ::unlink(f.path);
        }
    }
    ::_exit(128 + firstSignal.load());
}

int Claim(const std::string& path, const std::string& keepAs, const std::string& message) {
    if (path.size() >= kPathMax || keepAs.size() >= kPathMax ||
        message.size() >= sizeof files[0].message) {
        return -1;
    }
    for (int i = 0; i < kMaxFiles; ++i) {
        int expected = kFree;
        if (!files[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(files[i].path, path.c_str(), path.size() + 1);
        std::memcpy(files[i].keepAs, keepAs.c_str(), keepAs.size() + 1);
        std::memcpy(files[i].message, message.c_str(), message.size() + 1);
        files[i].state.store(kReady);
        return i;
    }
    return -1;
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
    // A write to a pipe or FIFO whose reader has gone fails with EPIPE, which the writer
    // reports, instead of ending the program unannounced.
    ::signal(SIGPIPE, SIG_IGN);
}

bool InterruptRequested() {
    return interrupts.load() > 0 || stopRequested.load();
}

int InterruptSignal() {
    return firstSignal.load();
}

int InterruptExitCode() {
    const int signal = firstSignal.load();
    return 128 + (signal != 0 ? signal : SIGINT);
}

void RequestStop() {
    stopRequested.store(true);
}

int RegisterTemporaryFile(const std::string& path) {
    return Claim(path, "", "");
}

int RegisterPartialFile(const std::string& path, const std::string& keepAs,
                        const std::string& message) {
    return Claim(path, keepAs, message);
}

void ForgetFile(int entry) {
    if (entry >= 0 && entry < kMaxFiles) files[entry].state.store(kFree);
}

int RegisterChild(pid_t group) {
    for (int i = 0; i < kMaxChildren; ++i) {
        pid_t expected = 0;
        if (children[i].compare_exchange_strong(expected, group)) return i;
    }
    return -1;
}

void ForgetChild(int entry) {
    if (entry >= 0 && entry < kMaxChildren) children[entry].store(0);
}

void ResetInterruptForTest() {
    interrupts.store(0);
    firstSignal.store(0);
    stopRequested.store(false);
}

}  // namespace host
