#include "platform/dos_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace pc {

namespace {

bool SameLetters(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(uint8_t(x)) == std::toupper(uint8_t(y));
           });
}

// Finds `part` in directory `dir`: the exact name first, else one that differs only in case.
bool FindEntry(const std::string& dir, const std::string& part, std::string& found) {
    struct stat st;
    if (::stat((dir + "/" + part).c_str(), &st) == 0) {
        found = part;
        return true;
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    bool ok = false;
    while (dirent* e = ::readdir(d)) {
        if (SameLetters(e->d_name, part)) {
            found = e->d_name;
            ok = true;
            break;
        }
    }
    ::closedir(d);
    return ok;
}

}  // namespace

DosFiles::DosFiles(Memory& memory, std::string currentDirectory)
    : memory_(memory), cwd_(std::move(currentDirectory)), files_(kMaxHandles, nullptr) {}

DosFiles::~DosFiles() {
    for (FILE* f : files_) {
        if (f) std::fclose(f);
    }
}

DosFileResult DosFiles::Resolve(const std::string& name, std::string& hostPath) const {
    std::vector<std::string> parts;
    std::string part;
    for (char ch : name) {
        if (ch == '\\' || ch == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += ch;
        }
    }
    if (part.empty()) return {0, kDosFileNotFound};
    parts.push_back(part);
    std::string dir = cwd_;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        std::string found;
        if (parts[i] == "." || parts[i] == "..") {
            found = parts[i];
        } else if (!FindEntry(dir, parts[i], found)) {
            return {0, last ? kDosFileNotFound : kDosPathNotFound};
        }
        dir += "/" + found;
    }
    hostPath = dir;
    return {};
}

DosFileResult DosFiles::Open(const std::string& name) {
    std::string path;
    if (DosFileResult r = Resolve(name, path); r.error) return r;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {0, kDosFileNotFound};
    // Only files: a FIFO or a device would hold the program in its open or its reads.
    if (!S_ISREG(st.st_mode)) return {0, kDosAccessDenied};
    auto slot = std::find(files_.begin() + kFirstHandle, files_.end(), nullptr);
    if (slot == files_.end()) return {0, kDosTooManyFiles};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {0, errno == EACCES ? kDosAccessDenied : kDosFileNotFound};
    *slot = f;
    return {uint32_t(slot - files_.begin()), 0};
}

FILE* DosFiles::File(uint16_t handle) const {
    return handle < files_.size() ? files_[handle] : nullptr;
}

DosFileResult DosFiles::Size(uint16_t handle) {
    FILE* f = File(handle);
    if (!f) return {0, kDosBadHandle};
    const long here = std::ftell(f);
    if (std::fseek(f, 0, SEEK_END) != 0) return {0, kDosReadFault};
    const long size = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return {uint32_t(size), 0};
}

DosFileResult DosFiles::Seek(uint16_t handle, uint32_t position) {
    FILE* f = File(handle);
    if (!f) return {0, kDosBadHandle};
    if (std::fseek(f, long(position), SEEK_SET) != 0) return {0, kDosReadFault};
    return {position, 0};
}

DosFileResult DosFiles::Read(uint16_t handle, uint16_t seg, uint16_t off, uint16_t count) {
    FILE* f = File(handle);
    if (!f) return {0, kDosBadHandle};
    // The buffer may not run past the end of the segment's 64 KB window: DOS would wrap, and
    // that is no program's intent; the read is cut there.
    const uint32_t room = 0x10000u - off;
    const uint32_t want = std::min<uint32_t>(count, room);
    const size_t got = std::fread(memory_.Linear(LinearAddress(seg, off)), 1, want, f);
    if (got < want && std::ferror(f)) {
        std::clearerr(f);
        return {uint32_t(got), kDosReadFault};
    }
    return {uint32_t(got), 0};
}

uint16_t DosFiles::Close(uint16_t handle) {
    FILE* f = File(handle);
    if (!f || handle < kFirstHandle) return kDosBadHandle;
    std::fclose(f);
    files_[handle] = nullptr;
    return 0;
}

size_t DosFiles::OpenCount() const {
    return size_t(std::count_if(files_.begin(), files_.end(), [](FILE* f) { return f; }));
}

}  // namespace pc
