#pragma once
// A program the host runs (ffmpeg), started in a process group of its own so that the
// terminal's Ctrl+C reaches only us and we decide how it ends; with the file descriptors it is
// given, its standard error kept (the last lines, to show when it fails) and, when asked, its
// standard output. The signals we ignore or handle are back at their defaults in it, so a
// broken pipe or SIGTERM ends it as usual. While it runs, a second interrupt kills its group.
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host {

class ChildProcess {
  public:
    struct Fd {
        int child;   // the descriptor the program sees
        int parent;  // ours, given to it
    };
    using Clock = std::chrono::steady_clock;

    ChildProcess() = default;
    ~ChildProcess();  // a program still running is killed and reaped
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is the program's path. Descriptors not given: standard input and output on
    // /dev/null (output to a pipe of ours with captureOutput).
    bool Start(const std::vector<std::string>& argv, const std::vector<Fd>& fds, bool captureOutput,
               std::string& error);
    bool Running() const { return pid_ > 0 && !ended_; }

    // True when it has ended (reaped), without waiting.
    bool Poll();
    // Waits until it ends or the deadline passes; true when it ended.
    bool WaitUntil(Clock::time_point deadline);
    // SIGKILL to its group, and waits for it.
    void Kill();

    bool Succeeded() const { return ended_ && exitedWith_ == 0; }
    bool KilledBySignal() const { return ended_ && signal_ != 0; }
    // "exited with status 1", "was killed by signal 9 (Killed)".
    std::string Status() const;
    // The last lines of its standard error, joined by " / "; empty when it said nothing.
    std::string ErrorTail() const;
    // Its standard output (with captureOutput; the last kOutputKept bytes).
    std::string Output() const;
    // How long ago it last wrote to its standard output; negative before it ever did.
    double SecondsSinceOutput() const;
    static constexpr size_t kOutputKept = 1 << 16;

  private:
    void Read(int errorFd, int outputFd);
    void Reap(int status);

    pid_t pid_ = -1;
    int entry_ = -1;  // for the second interrupt
    bool ended_ = false;
    int exitedWith_ = -1, signal_ = 0;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::deque<std::string> errorLines_;
    std::string partialLine_, output_;
    Clock::time_point lastOutput_{};
};

}  // namespace host
