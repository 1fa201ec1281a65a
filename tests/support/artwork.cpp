#include "tests/support/artwork.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/paths.h"

namespace test {

namespace {

std::vector<char> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string OtherArtwork(std::initializer_list<Artwork> pieces) {
    std::string differing;
    for (Artwork piece : pieces) {
        // The build converts each input into artwork/ and appends those files; our own convert
        // to themselves.
        const char* name = piece == Artwork::kLogo      ? "logo.gif"
                           : piece == Artwork::kTexture ? "texture.lzw"
                                                        : "module.lzw";
        if (Bytes(BuildPath(std::string("artwork/") + name)) !=
            Bytes(SourcePath(std::string("data/") + name))) {
            differing += std::string(differing.empty() ? "" : ", ") + name;
        }
    }
    if (differing.empty()) return "";
    return "built with other artwork than the show's own (" + differing +
           " not data/'s): this test's digests and timings belong to the show's own artwork";
}

}  // namespace test
