// make_placeholder_module SOURCE OUT.lzw: builds the stand-in module from its source
// (data/module_placeholder.txt) and packs it as the show's headerless stream.
#include <cstdio>
#include <exception>

#include "tools/lib/lzw_encoder.h"
#include "tools/lib/placeholder_module.h"
#include "tools/lib/source_text.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_placeholder_module SOURCE OUT.lzw\n");
        return 2;
    }
    try {
        const std::vector<uint8_t> module =
            tools::BuildPlaceholderModule(tools::ReadTextFile(argv[1]));
        tools::WriteBinaryFile(argv[2], tools::EncodeHeaderlessStream(module));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_placeholder_module: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
