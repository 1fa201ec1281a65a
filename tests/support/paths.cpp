#include "tests/support/paths.h"

namespace test {
std::string SourceDir() {
    return QUENMAR_SOURCE_DIR;
}
std::string BuildDir() {
    return QUENMAR_BUILD_DIR;
}
std::string SourcePath(const std::string& relative) {
    return SourceDir() + "/" + relative;
}
std::string BuildPath(const std::string& relative) {
    return BuildDir() + "/" + relative;
}
}  // namespace test
