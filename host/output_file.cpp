#include "host/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/interrupt.h"

namespace host {

namespace {

constexpr size_t kBufferBytes = 1 << 16;
constexpr int kWaitStepMs = 20;

std::string Reason(int error) {
    return std::strerror(error);
}

std::string CannotWrite(const std::string& target, const std::string& reason) {
    return "cannot write " + target + ": " + reason;
}

// The permissions a new file gets from the process's umask, read once (umask can only be read
// by setting it).
mode_t NewFileMode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(022);
        ::umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

void SplitName(const std::string& path, std::string& dir, std::string& name) {
    const size_t slash = path.rfind('/');
    dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// A FIFO or device is written without blocking: where its reader takes nothing, the write
// waits a while at a time and gives up once the run is asked to end, so no signal is held back.
bool WaitToWrite(int fd, int& error) {
    if (InterruptRequested()) {
        error = EINTR;
        return false;
    }
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, kWaitStepMs);
    return true;
}

bool WriteAll(int fd, const uint8_t* p, size_t bytes, int& error) {
    while (bytes > 0) {
        const ssize_t n = ::write(fd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitToWrite(fd, error)) return false;
            continue;
        }
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0) {
            error = EIO;
            return false;
        }
        p += n;
        bytes -= size_t(n);
    }
    return true;
}

}  // namespace

bool PrepareDestination(const std::string& target, Destination& d, std::string& error) {
    d = Destination{};
    d.target = target;
    d.path = target;
    d.mode = NewFileMode();
    if (target.empty() || target.back() == '/') {
        error = CannotWrite(target, "it names a folder, not a file");
        return false;
    }
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = CannotWrite(target, Reason(EISDIR));
            return false;
        }
        if (!S_ISREG(st.st_mode)) return true;  // a device or a FIFO: written directly
        // A link is followed: the file it names is the one replaced, the link stays.
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved)) d.path = resolved;
        if ((st.st_mode & 0222) == 0 || ::access(d.path.c_str(), W_OK) != 0) {
            error = CannotWrite(target, Reason(EACCES) + " (the file is read-only)");
            return false;
        }
        d.existed = true;
        d.mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        error = CannotWrite(target, Reason(errno));
        return false;
    }
    return NewTemporary(d, error);
}

bool NewTemporary(Destination& d, std::string& error) {
    std::string dir, name;
    SplitName(d.path, dir, name);
    std::string pattern = dir + "/." + name + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        error = CannotWrite(d.target, Reason(errno));
        return false;
    }
    ::fchmod(fd, d.mode);
    ::close(fd);
    d.temporary = pattern;
    return true;
}

bool Publish(const Destination& d, std::string& error) {
    if (d.temporary.empty()) return true;
    if (::rename(d.temporary.c_str(), d.path.c_str()) != 0) {
        error = CannotWrite(d.target, Reason(errno));
        ::unlink(d.temporary.c_str());
        return false;
    }
    return true;
}

std::string PartialName(const Destination& d) {
    if (!d.existed) return d.path;
    std::string dir, name;
    SplitName(d.path, dir, name);
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    for (int n = 1; n < 1000; ++n) {
        const std::string candidate =
            dir + "/" + stem + ".partial" + (n > 1 ? "-" + std::to_string(n) : "") + ext;
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0) return candidate;
    }
    return d.temporary;
}

std::string KeepPartial(const Destination& d) {
    if (d.temporary.empty()) return d.target;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string name = PartialName(d);
        if (name == d.temporary) break;
        // A link is made only where no file is, so nothing that appeared meanwhile is replaced.
        if (::link(d.temporary.c_str(), name.c_str()) == 0) {
            ::unlink(d.temporary.c_str());
            return name;
        }
        if (errno != EEXIST) break;
    }
    return d.temporary;
}

OutputFile::~OutputFile() {
    Abandon();
}

bool OutputFile::Open(const std::string& target) {
    Abandon();
    error_.clear();
    if (!PrepareDestination(target, destination_, error_)) return false;
    const bool direct = destination_.temporary.empty();
    const std::string& path = direct ? destination_.path : destination_.temporary;
    // A FIFO's open waits for its reader: without blocking, a step at a time, until the run is
    // asked to end.
    for (;;) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (direct ? O_NONBLOCK : O_TRUNC));
        if (fd_ >= 0 || errno != ENXIO) break;
        if (InterruptRequested()) {
            error_ = CannotWrite(destination_.target, "interrupted while waiting for a reader");
            return false;
        }
        ::usleep(kWaitStepMs * 1000);
    }
    if (fd_ < 0) {
        Fail(errno);
        if (!direct) ::unlink(destination_.temporary.c_str());
        destination_.temporary.clear();
        return false;
    }
    if (!direct) slot_ = RegisterTemporaryFile(destination_.temporary);
    buffer_.reserve(kBufferBytes);
    return true;
}

void OutputFile::Fail(int error) {
    if (error_.empty()) error_ = CannotWrite(destination_.target, Reason(error));
}

bool OutputFile::Flush() {
    if (fd_ < 0 || Failed()) return false;
    int error = 0;
    const bool ok = WriteAll(fd_, buffer_.data(), buffer_.size(), error);
    buffer_.clear();
    if (!ok) Fail(error);
    return ok;
}

bool OutputFile::Write(const void* data, size_t bytes) {
    if (fd_ < 0 || Failed()) return false;
    if (buffer_.size() + bytes > kBufferBytes && !Flush()) return false;
    if (bytes >= kBufferBytes) {
        int error = 0;
        if (WriteAll(fd_, static_cast<const uint8_t*>(data), bytes, error)) return true;
        Fail(error);
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    buffer_.insert(buffer_.end(), p, p + bytes);
    return true;
}

bool OutputFile::WriteAt(int64_t offset, const void* data, size_t bytes) {
    if (!Flush()) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        const ssize_t n = ::pwrite(fd_, p, bytes, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Fail(n < 0 ? errno : EIO);
            return false;
        }
        p += n;
        bytes -= size_t(n);
        offset += n;
    }
    return true;
}

bool OutputFile::Commit(bool whole) {
    if (fd_ < 0 && !Failed()) return false;
    Flush();
    if (fd_ >= 0 && ::close(fd_) != 0) Fail(errno);
    fd_ = -1;
    ForgetFile(slot_);
    slot_ = -1;
    if (Failed()) {
        if (!destination_.temporary.empty()) ::unlink(destination_.temporary.c_str());
        destination_.temporary.clear();
        return false;
    }
    bool ok = true;
    if (whole) {
        ok = Publish(destination_, error_);
        keptAs_ = destination_.target;
    } else {
        keptAs_ = KeepPartial(destination_);
    }
    destination_.temporary.clear();
    return ok;
}

void OutputFile::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ForgetFile(slot_);
    slot_ = -1;
    if (!destination_.temporary.empty()) ::unlink(destination_.temporary.c_str());
    destination_.temporary.clear();
    buffer_.clear();
}

bool WriteWholeFile(const std::string& target, const void* bytes, size_t size, std::string& error) {
    OutputFile file;
    if (!file.Open(target) || !file.Write(bytes, size) || !file.Commit()) {
        error = file.Error();
        return false;
    }
    return true;
}

}  // namespace host
