// Fuzzes the built-in mesh's source (data/builtin_mesh.txt): each input is a source text. It
// is either refused with a message or generated into a mesh that is closed, outward-wound and
// within its extent, and written as the C++ table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/lib/mesh_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return -1;
    tools::MeshSource source;
    tools::BuiltMesh mesh;
    std::string error;
    if (!tools::ParseMeshSource(std::string(data, data + size), source, error) ||
        !tools::BuildMesh(source, mesh, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (const std::string wrong = tools::CheckClosedMesh(mesh); !wrong.empty()) {
        std::fprintf(stderr, "mesh fuzzer: a mesh built and not closed: %s\n", wrong.c_str());
        std::abort();
    }
    if (tools::MeshTableSource(mesh).empty()) std::abort();
    return 0;
}
