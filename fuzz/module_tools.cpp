// Fuzzes the tools' reading of a module in the show's format: each input is parsed, and what
// parses is converted to a standard tracker module and checked against the show's rules. A
// refusal is a message (an error string or std::runtime_error), never a crash.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/lib/artwork_import.h"
#include "tools/lib/module_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return -1;
    tools::Module parsed;
    std::string error;
    if (!tools::ParseModule(data, size, parsed, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    std::vector<std::string> warnings;
    tools::ConvertToStandardModule(parsed, warnings);
    try {
        tools::CheckShowModule(parsed);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
