// packexe OUT PROGRAM RESOURCE...: writes the program file followed by the resources, byte for
// byte, and makes it executable. The show finds each resource by its distance from the end.
#include <sys/stat.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: packexe OUT PROGRAM [RESOURCE...]\n");
        return 2;
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<char> buffer(1 << 16);
    for (int i = 2; i < argc; ++i) {
        FILE* in = std::fopen(argv[i], "rb");
        if (!in) {
            std::perror(argv[i]);
            return 1;
        }
        for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
            if (std::fwrite(buffer.data(), 1, n, out) != n) {
                std::perror(argv[1]);
                return 1;
            }
        }
        std::fclose(in);
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    ::chmod(argv[1], 0755);
    return 0;
}
