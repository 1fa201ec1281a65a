#pragma once
// Golden manifests: checked-in lists of "name size sha256" that a test compares its output
// with. Run a test with QUENMAR_UPDATE_GOLDEN=1 to write the new values into the manifest (and
// review the change before committing it).
#include <cstddef>
#include <map>
#include <string>

namespace test {

class GoldenManifest {
  public:
    // relative: the manifest's path under tests/golden/, e.g. "parts.txt".
    explicit GoldenManifest(const std::string& relative);
    ~GoldenManifest();
    // Checks (or, when updating, records) one entry; reports a gtest failure on a mismatch.
    void Check(const std::string& name, const void* data, size_t bytes);
    void CheckDigest(const std::string& name, size_t bytes, const std::string& sha256);

  private:
    struct Entry {
        size_t bytes;
        std::string sha256;
    };
    std::string path_;
    std::map<std::string, Entry> entries_;
    bool update_;
    bool dirty_ = false;
};

}  // namespace test
