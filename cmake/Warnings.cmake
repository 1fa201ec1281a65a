# Warnings as errors for everything the project compiles, and the sanitizer build.
add_library(quenmar_warnings INTERFACE)
target_compile_options(quenmar_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Wimplicit-fallthrough)
if(QUENMAR_WERROR)
    target_compile_options(quenmar_warnings INTERFACE -Werror)
endif()
if(QUENMAR_SANITIZE)
    target_compile_options(quenmar_warnings INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(quenmar_warnings INTERFACE -fsanitize=address,undefined)
endif()
if(QUENMAR_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's -fsanitize=undefined leaves out a double cast to an integer that cannot hold it.
    target_compile_options(quenmar_warnings INTERFACE -fsanitize=float-cast-overflow)
    target_link_options(quenmar_warnings INTERFACE -fsanitize=float-cast-overflow)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports std::string concatenation at -O3 as overlapping memcpy (a known false
    # positive of -Wrestrict).
    target_compile_options(quenmar_warnings INTERFACE -Wno-restrict)
endif()
