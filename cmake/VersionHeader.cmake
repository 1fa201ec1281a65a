# Writes the program's version and the SHA-256 digests of the three appended resources, so that
# --version names the artwork a build carries.
foreach(name LOGO TEXTURE MODULE)
    file(SHA256 "${${name}}" ${name}_digest)
endforeach()
set(text "// Generated at build time from the project's version and the resource files: do not edit.
#pragma once
inline constexpr const char* kProgramVersion = \"${VERSION}\";
inline constexpr const char* kLogoDigest = \"${LOGO_digest}\";
inline constexpr const char* kTextureDigest = \"${TEXTURE_digest}\";
inline constexpr const char* kModuleDigest = \"${MODULE_digest}\";
")
if(EXISTS "${OUT}")
    file(READ "${OUT}" old)
else()
    set(old "")
endif()
if(NOT old STREQUAL text)
    file(WRITE "${OUT}" "${text}")
endif()
