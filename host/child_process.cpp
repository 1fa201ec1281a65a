#include "host/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/interrupt.h"

extern char** environ;

namespace host {

namespace {

constexpr size_t kErrorLines = 6;
constexpr size_t kLongestLine = 400;
// Descriptors handed over are first moved up here, so no dup2 overwrites one still to come.
constexpr int kHandOverFloor = 100;

}  // namespace

ChildProcess::~ChildProcess() {
    if (Running()) Kill();
    if (reader_.joinable()) reader_.join();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<Fd>& fds,
                         bool captureOutput, std::string& error) {
    int errorPipe[2], outputPipe[2] = {-1, -1};
    if (::pipe2(errorPipe, O_CLOEXEC) != 0 || (captureOutput && ::pipe2(outputPipe, O_CLOEXEC))) {
        error = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<int> moved;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    bool haveInput = false, haveOutput = false;
    for (const Fd& fd : fds) {
        const int high = ::fcntl(fd.parent, F_DUPFD_CLOEXEC, kHandOverFloor);
        moved.push_back(high);
        posix_spawn_file_actions_adddup2(&actions, high, fd.child);
        haveInput |= fd.child == STDIN_FILENO;
        haveOutput |= fd.child == STDOUT_FILENO;
    }
    if (!haveInput)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (captureOutput) {
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
    } else if (!haveOutput) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGQUIT, SIGHUP}) sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const int rc =
        posix_spawn(&pid_, args[0].c_str(), &actions, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : moved) ::close(fd);
    ::close(errorPipe[1]);
    if (captureOutput) ::close(outputPipe[1]);
    if (rc != 0) {
        pid_ = -1;
        ::close(errorPipe[0]);
        if (captureOutput) ::close(outputPipe[0]);
        error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    entry_ = RegisterChild(pid_);
    reader_ = std::thread([this, e = errorPipe[0], o = outputPipe[0]] { Read(e, o); });
    return true;
}

void ChildProcess::Read(int errorFd, int outputFd) {
    pollfd fds[2] = {{errorFd, POLLIN, 0}, {outputFd, POLLIN, 0}};
    int open = outputFd >= 0 ? 2 : 1;
    char buffer[4096];
    while (open > 0) {
        if (::poll(fds, nfds_t(outputFd >= 0 ? 2 : 1), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (pollfd& p : fds) {
            if (p.fd < 0 || p.revents == 0) continue;
            const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(p.fd);
                p.fd = -1;
                --open;
                continue;
            }
            std::lock_guard lock(mutex_);
            if (p.fd == outputFd) {
                output_.append(buffer, size_t(n));
                if (output_.size() > kOutputKept) output_.erase(0, output_.size() - kOutputKept);
                lastOutput_ = Clock::now();
                continue;
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] == '\n' || buffer[i] == '\r') {
                    // ffmpeg's "    Last message repeated N times" says nothing new.
                    const bool repeat =
                        partialLine_.find("Last message repeated") != std::string::npos;
                    if (!partialLine_.empty() && !repeat) errorLines_.push_back(partialLine_);
                    if (errorLines_.size() > kErrorLines) errorLines_.pop_front();
                    partialLine_.clear();
                } else if (partialLine_.size() < kLongestLine) {
                    partialLine_ += buffer[i];
                }
            }
        }
    }
}

void ChildProcess::Reap(int status) {
    ended_ = true;
    ForgetChild(entry_);
    entry_ = -1;
    if (status >= 0 && WIFEXITED(status)) exitedWith_ = WEXITSTATUS(status);
    if (status >= 0 && WIFSIGNALED(status)) signal_ = WTERMSIG(status);
    // Its pipes are closed now that it has gone: the reader ends.
    if (reader_.joinable()) reader_.join();
}

bool ChildProcess::Poll() {
    if (pid_ <= 0 || ended_) return ended_;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) Reap(status);
    // Reaped elsewhere: it has ended, how is not known (Succeeded stays false).
    if (r < 0 && errno == ECHILD) Reap(-1);
    return ended_;
}

bool ChildProcess::WaitUntil(Clock::time_point deadline) {
    while (!Poll()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void ChildProcess::Kill() {
    if (!Running()) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    Reap(status);
}

std::string ChildProcess::Status() const {
    if (signal_ != 0) {
        return "was killed by signal " + std::to_string(signal_) + " (" + ::strsignal(signal_) +
               ")";
    }
    return "exited with status " + std::to_string(exitedWith_);
}

std::string ChildProcess::ErrorTail() const {
    std::lock_guard lock(mutex_);
    std::string tail;
    for (const std::string& line : errorLines_) tail += (tail.empty() ? "" : " / ") + line;
    if (!partialLine_.empty()) tail += (tail.empty() ? "" : " / ") + partialLine_;
    return tail;
}

std::string ChildProcess::Output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

double ChildProcess::SecondsSinceOutput() const {
    std::lock_guard lock(mutex_);
    if (lastOutput_ == Clock::time_point{}) return -1;
    return std::chrono::duration<double>(Clock::now() - lastOutput_).count();
}

}  // namespace host
