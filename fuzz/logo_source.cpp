// Fuzzes the logo's source (data/logo.txt): each input is a source text. It is either refused
// (std::runtime_error) or rendered into a 320 x 58 picture of 16 colours that the artwork
// import takes as the show's logo.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/lib/artwork_import.h"
#include "tools/lib/logo_art.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return -1;
    tools::GifPicture logo;
    try {
        logo = tools::RenderLogo(std::string(data, data + size));
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (logo.width != tools::kLogoWidth || logo.height != tools::kLogoHeight ||
        logo.pixels.size() != size_t(logo.width * logo.height)) {
        std::abort();
    }
    try {
        tools::ImportLogo(tools::EncodeGif(logo), "logo.gif");
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "logo fuzzer: a rendered logo the import refuses: %s\n", e.what());
        std::abort();
    }
    return 0;
}
