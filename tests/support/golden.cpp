#include "tests/support/golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/digest.h"
#include "tests/support/paths.h"

namespace test {

GoldenManifest::GoldenManifest(const std::string& relative)
    : path_(SourcePath("tests/golden/" + relative)),
      update_(std::getenv("QUENMAR_UPDATE_GOLDEN") != nullptr) {
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, sha;
        size_t bytes = 0;
        if (fields >> name >> bytes >> sha) entries_[name] = {bytes, sha};
    }
}

GoldenManifest::~GoldenManifest() {
    if (!dirty_) return;
    std::ofstream out(path_);
    out << "# name bytes sha256 (regenerate with QUENMAR_UPDATE_GOLDEN=1; review the diff)\n";
    for (const auto& [name, e] : entries_) out << name << ' ' << e.bytes << ' ' << e.sha256 << '\n';
}

void GoldenManifest::Check(const std::string& name, const void* data, size_t bytes) {
    CheckDigest(name, bytes, Sha256::Hex(data, bytes));
}

void GoldenManifest::CheckDigest(const std::string& name, size_t bytes, const std::string& sha) {
    if (update_) {
        auto it = entries_.find(name);
        if (it == entries_.end() || it->second.bytes != bytes || it->second.sha256 != sha) {
            entries_[name] = {bytes, sha};
            dirty_ = true;
        }
        return;
    }
    auto it = entries_.find(name);
    if (it == entries_.end()) {
        ADD_FAILURE() << "no golden entry for " << name << " in " << path_
                      << " (run with QUENMAR_UPDATE_GOLDEN=1 to record it)";
        return;
    }
    EXPECT_EQ(it->second.bytes, bytes) << name;
    EXPECT_EQ(it->second.sha256, sha) << name << " differs from its golden digest";
}

}  // namespace test
