// Fuzzes the artwork import: each input is a file whose first byte chooses its kind and the
// ending of its name (a logo .gif or .png, a texture .png or .lzw, a module .mod, .lzw or in
// the show's format unpacked). A file is either refused with the rule it breaks
// (std::runtime_error) or converted, and what is converted is in the show's form: taken again,
// it converts to itself. The sanitizers watch giflib, libpng and the readers.
#include "tools/lib/artwork_import.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

enum Kind { kLogo, kTexture, kModule };
struct Choice {
    Kind kind;
    const char* name;
    const char* converted;  // the name of what it converts to
};
constexpr Choice kChoices[] = {
    {kLogo, "logo.gif", "logo.gif"},    {kLogo, "logo.png", "logo.gif"},
    {kTexture, "tile.png", "tile.lzw"}, {kTexture, "tile.lzw", "tile.lzw"},
    {kModule, "song.mod", "song.lzw"},  {kModule, "song.lzw", "song.lzw"},
    {kModule, "song.bin", "song.lzw"},
};

std::vector<uint8_t> Import(Kind kind, const std::vector<uint8_t>& file, const char* name) {
    std::vector<std::string> warnings, notes;
    switch (kind) {
        case kLogo:
            return tools::ImportLogo(file, name);
        case kTexture:
            return tools::ImportTexture(file, name, file.size() % 2 == 0, notes);
        case kModule:
            return tools::ImportModule(file, name, warnings, notes);
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 200000) return -1;
    const Choice& c = kChoices[data[0] % std::size(kChoices)];
    const std::vector<uint8_t> file(data + 1, data + size);
    std::vector<uint8_t> converted;
    try {
        converted = Import(c.kind, file, c.name);
    } catch (const std::runtime_error&) {
        return 0;  // refused
    }
    if (Import(c.kind, converted, c.converted) != converted) {
        std::fprintf(stderr, "artwork fuzzer: %s does not convert to itself\n", c.converted);
        std::abort();
    }
    return 0;
}
