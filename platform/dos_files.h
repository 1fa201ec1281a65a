#pragma once
// DOS file handles over the host's files. Names are resolved relative to the machine's current
// directory as DOS resolves them: "\" and "/" both separate, letters match regardless of case.
// Failures answer with the DOS error numbers (2 file not found, 3 path not found, 4 too many
// open files, 5 access denied, 6 invalid handle, 30 read fault).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos_types.h"
#include "platform/memory.h"

namespace pc {

inline constexpr uint16_t kDosFileNotFound = 2;
inline constexpr uint16_t kDosPathNotFound = 3;
inline constexpr uint16_t kDosTooManyFiles = 4;
inline constexpr uint16_t kDosAccessDenied = 5;
inline constexpr uint16_t kDosBadHandle = 6;
inline constexpr uint16_t kDosReadFault = 30;

class DosFiles {
  public:
    DosFiles(Memory& memory, std::string currentDirectory);
    ~DosFiles();
    DosFiles(const DosFiles&) = delete;
    DosFiles& operator=(const DosFiles&) = delete;

    DosFileResult Open(const std::string& name);  // for reading
    DosFileResult Size(uint16_t handle);
    DosFileResult Seek(uint16_t handle, uint32_t position);
    // Reads up to `count` bytes into memory at seg:off; fewer at the end of the file.
    DosFileResult Read(uint16_t handle, uint16_t seg, uint16_t off, uint16_t count);
    uint16_t Close(uint16_t handle);
    size_t OpenCount() const;

    // The host path a DOS name resolves to, or the DOS error that resolving it gives.
    DosFileResult Resolve(const std::string& name, std::string& hostPath) const;

  private:
    static constexpr int kFirstHandle = 5;  // 0..4 are the standard devices
    static constexpr int kMaxHandles = 20;
    FILE* File(uint16_t handle) const;

    Memory& memory_;
    std::string cwd_;
    std::vector<FILE*> files_;
};

}  // namespace pc
