# Writes the lengths of the three appended resources as the distances from the program
# file's end at which each one begins.
file(SIZE "${LOGO}" logo_bytes)
file(SIZE "${TEXTURE}" texture_bytes)
file(SIZE "${MODULE}" module_bytes)
math(EXPR module_n "${module_bytes}")
math(EXPR texture_n "${texture_bytes} + ${module_bytes}")
math(EXPR logo_n "${logo_bytes} + ${texture_bytes} + ${module_bytes}")
set(text "// Generated at build time from the resource files: do not edit.
#pragma once
#include <cstdint>
// Distance from the end of quenmar.exe to the first byte of each appended resource.
inline constexpr uint32_t kLogoFromEnd = ${logo_n};
inline constexpr uint32_t kTextureFromEnd = ${texture_n};
inline constexpr uint32_t kModuleFromEnd = ${module_n};
")
if(EXISTS "${OUT}")
    file(READ "${OUT}" old)
else()
    set(old "")
endif()
if(NOT old STREQUAL text)
    file(WRITE "${OUT}" "${text}")
endif()
