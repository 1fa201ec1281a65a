# Debian packages the build uses (the Makefile and .ci/run install them).
find_package(Threads REQUIRED)
find_package(PNG REQUIRED)   # libpng: the PNG files of the host and the tools
find_package(SDL2 REQUIRED)
# Highway: the fast loops of the parts and the renderer, written once for every vector width.
find_package(hwy REQUIRED)
if(NOT TARGET SDL2::SDL2)
    add_library(SDL2::SDL2 INTERFACE IMPORTED)
    target_include_directories(SDL2::SDL2 INTERFACE ${SDL2_INCLUDE_DIRS})
    target_link_libraries(SDL2::SDL2 INTERFACE ${SDL2_LIBRARIES})
endif()
if(QUENMAR_TESTS OR QUENMAR_BENCH)
    find_package(GTest REQUIRED)
    find_package(GIF REQUIRED)   # giflib: an independent GIF codec, for tests and tools only
endif()
if(QUENMAR_BENCH)
    find_package(benchmark REQUIRED)
endif()
