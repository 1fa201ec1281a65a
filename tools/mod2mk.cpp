// mod2mk IN OUT [--packed | --unpacked]: converts a music module in the show's format to a
// standard tracker module ("M.K." for four channels) that a standard player plays alike.
// IN is the module itself or the headerless LZW stream that packs it (data/module.lzw); without
// an option the form is recognised: a file that is exactly one module is taken as it is.
// What the standard format cannot say is listed on stderr.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/lib/module_format.h"

namespace {

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool IsExactlyOneModule(const std::vector<uint8_t>& bytes) {
    tools::Module m;
    std::string error;
    return tools::ParseModule(bytes.data(), bytes.size(), m, error) &&
           tools::SerializeModule(m).size() == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    std::string form;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--packed" || arg == "--unpacked") {
            form = arg;
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() != 2) {
        std::fprintf(stderr, "usage: mod2mk IN OUT [--packed | --unpacked]\n");
        return 2;
    }
    std::vector<uint8_t> input;
    if (!ReadFile(paths[0], input)) {
        std::perror(paths[0].c_str());
        return 1;
    }
    if (form.empty()) form = IsExactlyOneModule(input) ? "--unpacked" : "--packed";

    std::vector<uint8_t> bytes = input;
    std::string error;
    if (form == "--packed" && !tools::UnpackHeaderlessStream(input, bytes, error)) {
        std::fprintf(stderr, "mod2mk: %s: %s\n", paths[0].c_str(), error.c_str());
        return 1;
    }
    tools::Module module;
    if (!tools::ParseModule(bytes.data(), bytes.size(), module, error)) {
        std::fprintf(stderr, "mod2mk: %s: %s\n", paths[0].c_str(), error.c_str());
        return 1;
    }
    std::vector<std::string> warnings;
    const std::vector<uint8_t> standard = tools::ConvertToStandardModule(module, warnings);
    for (const std::string& w : warnings) std::fprintf(stderr, "mod2mk: %s\n", w.c_str());

    FILE* out = std::fopen(paths[1].c_str(), "wb");
    if (!out || std::fwrite(standard.data(), 1, standard.size(), out) != standard.size() ||
        std::fclose(out) != 0) {
        std::perror(paths[1].c_str());
        return 1;
    }
    return 0;
}
