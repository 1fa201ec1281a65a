// build_mesh SOURCE OUTPUT: generates the built-in mesh from its readable source and writes the
// C++ table (data/builtin_mesh.txt -> data/builtin_mesh.cpp).
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/lib/mesh_builder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: build_mesh SOURCE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "build_mesh: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    tools::MeshSource source;
    tools::BuiltMesh mesh;
    std::string error;
    if (!tools::ParseMeshSource(text.str(), source, error) ||
        !tools::BuildMesh(source, mesh, error)) {
        std::fprintf(stderr, "build_mesh: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::fputs(mesh.notes.c_str(), stderr);
    std::ofstream out(argv[2], std::ios::binary);
    out << tools::MeshTableSource(mesh);
    if (!out) {
        std::fprintf(stderr, "build_mesh: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
