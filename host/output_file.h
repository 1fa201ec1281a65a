#pragma once
// Files the host writes for the user (the WAV, the PNG captures and frames, the report and the
// timeline, the video), written so that a failed run leaves nothing behind that looks like a
// result and never removes or replaces a file that was there:
//
// - the bytes go to a temporary file beside the target (".NAME.XXXXXX", in the same folder so
//   the rename stays on one file system), renamed over the target only when all of them went
//   out; a target that exists and is no regular file (a device such as /dev/null or /dev/full,
//   a FIFO) is written directly, as there is nothing to rename over;
// - a target that exists and is read-only is refused, even where the user could override its
//   mode (root), as a file someone meant to keep;
// - every write, the flush and the close are checked, and the first failure is kept as
//   "cannot write PATH: reason" (the reason is strerror's).
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Where the bytes for a target go.
struct Destination {
    std::string target;     // as the user named it (for messages)
    std::string path;       // the file the target names, its links followed
    std::string temporary;  // the temporary beside it; empty when written directly
    bool existed = false;   // a regular file was there before
    mode_t mode = 0666;     // the permissions the finished file gets
};

// Checks that `target` may be written and creates its temporary file, left empty and closed
// (for a program such as ffmpeg that opens it by name). False with the message when the target
// cannot be written: a read-only file, a folder, a missing folder.
bool PrepareDestination(const std::string& target, Destination& destination, std::string& error);

// A new temporary file for the same target, in place of the one `destination` had (which is
// left as it is); false with the message.
bool NewTemporary(Destination& destination, std::string& error);

// The finished temporary renamed over the target; false with the message (the temporary
// removed) when that fails.
bool Publish(const Destination& destination, std::string& error);

// A partial result (an interrupted or failed recording) is never put in place of a file that
// was there: it takes the target's name when the target did not exist, else the first free
// name of NAME.partial.EXT, NAME.partial-2.EXT, ... beside it. Returns the name it now has
// (the temporary's own name when no other could be taken).
std::string KeepPartial(const Destination& destination);

// The name a partial result would take (for a message prepared in advance).
std::string PartialName(const Destination& destination);

// An output file written by the host itself, buffered, with every write checked.
class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with the message in Error() when the target cannot be written.
    bool Open(const std::string& target);
    bool IsOpen() const { return fd_ >= 0; }

    // False once any write has failed (the rest are not tried).
    bool Write(const void* data, size_t bytes);
    // Writes at an offset from the start (a header filled in at the end); the buffer first.
    bool WriteAt(int64_t offset, const void* data, size_t bytes);

    // Everything flushed, the file closed and renamed over the target; false with the message
    // (and nothing left behind) when any of it failed. A partial result (!whole) is kept as
    // KeepPartial keeps it, never in place of a file that was there.
    bool Commit(bool whole = true);
    // Where the committed file is.
    const std::string& KeptAs() const { return keptAs_; }
    // Removes the temporary without touching the target.
    void Abandon();

    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }
    const Destination& Where() const { return destination_; }

  private:
    bool Flush();
    void Fail(int error);

    Destination destination_;
    int fd_ = -1;
    int slot_ = -1;  // the temporary's entry for a second interrupt
    std::vector<uint8_t> buffer_;
    std::string error_, keptAs_;
};

// The whole of `bytes` written to `target` through an OutputFile; false with the message.
bool WriteWholeFile(const std::string& target, const void* bytes, size_t size, std::string& error);

}  // namespace host
