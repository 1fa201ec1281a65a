/*
 * Forks a child that runs the whole program ahead of time and reports back in one message on a
 * pipe: a 64-bit count, that many start times, then the end time. Course() polls the pipe without
 * waiting, and Read() collects bytes across calls and decodes them only at end of file. Until then
 * callers get a course not marked complete. The destructor kills the child and reaps it.
 */
#include "host/scout.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace host {

namespace {

// A pipe may accept fewer bytes than asked, so the loop goes on from where the last write stopped.
// A size of 0, as with no starts, succeeds without writing.
bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

bool Scout::Start(const pc::MachineConfig& config, void (*entry)(), RunStarts runStarts) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid_ == 0) {
        // The scout: gone with its parent, deaf to the terminal's Ctrl+C (its parent ends the
        // show), writing nothing but its answer.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, its death signal would never come; a
        // changed parent id reveals that case.
        if (::getppid() != parent) ::_exit(0);
        ::signal(SIGINT, SIG_IGN);
        ::close(fds[0]);
        pc::MachineConfig scout = config;
        scout.realTime = false;
        scout.switchToRealTimeAt = -1;
        const pc::RunResult result = pc::RunProgram(scout, entry, {});
        // Its answer: the number of starts, the starts, the end.
        const std::vector<pc::Time> starts = runStarts();
        const int64_t count = int64_t(starts.size());
        const bool ok = WriteAll(fds[1], &count, sizeof count) &&
                        WriteAll(fds[1], starts.data(), starts.size() * sizeof(pc::Time)) &&
                        WriteAll(fds[1], &result.report.endTime, sizeof(pc::Time));
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    // With the parent's copy of the write end closed, the child's exit brings end of file, which
    // Read() takes as the end of the message.
    fd_ = fds[0];
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    return true;
}

void Scout::Read() {
    if (fd_ < 0) return;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
        received_.insert(received_.end(), buffer, buffer + n);
    }
    // An empty pipe gives -1 in non-blocking mode; what has arrived stays in received_ for the
    // next call.
    if (n < 0) return;  // nothing more yet
    ::close(fd_);
    fd_ = -1;
    int64_t count = 0;
    if (received_.size() < sizeof count) return;
    std::memcpy(&count, received_.data(), sizeof count);
    // The length must match exactly, so an answer cut short is dropped: a count of 3 needs the
    // count itself plus four times, three starts and the end.
    if (count < 0 || received_.size() != sizeof count + size_t(count + 1) * sizeof(pc::Time)) {
        return;
    }
    course_.runStarts.resize(size_t(count));
    std::memcpy(course_.runStarts.data(), received_.data() + sizeof count,
                size_t(count) * sizeof(pc::Time));
    std::memcpy(&course_.end, received_.data() + sizeof count + size_t(count) * sizeof(pc::Time),
                sizeof(pc::Time));
    course_.complete = true;
}

ShowCourse Scout::Course() {
    Read();
    return course_;
}

Scout::~Scout() {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace host
