// import_artwork logo|texture|module IN OUT [--round]: converts a logo (GIF or PNG), a texture
// tile (PNG or the show's packed stream) or a music module (a standard tracker module, or the
// show's format packed or plain) into the resource the build appends to the program, in the
// form the show reads. A file the show cannot take is refused with the rule it breaks, and
// OUT is not written; what plays otherwise than in the file is listed as warnings. --round
// (texture only) rounds values off the tile's rules to the nearest it takes.
#include <cstdio>
#include <iostream>
#include <string>

#include "tools/lib/artwork_import.h"

int main(int argc, char** argv) {
    bool round = false;
    std::string args[3];
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--round") {
            round = true;
        } else if (count < 3) {
            args[count++] = arg;
        } else {
            count = 4;
        }
    }
    if (count != 3 || (args[0] != "logo" && args[0] != "texture" && args[0] != "module")) {
        std::fprintf(stderr, "usage: import_artwork logo|texture|module IN OUT [--round]\n");
        return 2;
    }
    return tools::ImportArtworkFile(args[0], args[1], args[2], round, std::cerr) ? 0 : 1;
}
