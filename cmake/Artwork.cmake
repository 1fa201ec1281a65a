# The three resources appended to the program file: the logo, the texture tile and the music
# module. Each is taken from the file a cache variable names (our own in data/ by default) and
# converted by import_artwork (tools/import_artwork.cpp) into the form the show reads, in
# ${CMAKE_BINARY_DIR}/artwork; the resource lengths and the packing of quenmar.exe take those
# converted files. A file the show cannot take stops the build with a message that names it
# and the rule it breaks. Our own files convert to themselves, byte for byte.
find_package(PNG REQUIRED)   # libpng and giflib read the pictures
find_package(GIF REQUIRED)

set(QUENMAR_LOGO "${CMAKE_SOURCE_DIR}/data/logo.gif" CACHE FILEPATH
    "Logo: a GIF or PNG picture of 320 x 58 pixels in at most 16 colours")
set(QUENMAR_TEXTURE "${CMAKE_SOURCE_DIR}/data/texture.lzw" CACHE FILEPATH
    "Texture tile: a 128 x 64 grey or palette PNG of values 0 or 4k + 3, or the packed stream")
set(QUENMAR_MODULE "${CMAKE_SOURCE_DIR}/data/module.lzw" CACHE FILEPATH
    "Music: a 4-channel tracker module (.mod), or the show's format packed (.lzw) or plain")
option(QUENMAR_TEXTURE_ROUND
    "Round texture values off the tile's rules to the nearest they may take (else refused)" OFF)

# The names these had when the build took only the show's own forms.
foreach(renamed LOGO_GIF:LOGO TEXTURE_STREAM:TEXTURE MODULE_STREAM:MODULE)
    string(REPLACE ":" ";" renamed "${renamed}")
    list(GET renamed 0 old)
    list(GET renamed 1 new)
    if(DEFINED CACHE{QUENMAR_${old}})
        get_property(help CACHE QUENMAR_${new} PROPERTY HELPSTRING)
        set(QUENMAR_${new} "$CACHE{QUENMAR_${old}}" CACHE FILEPATH "${help}" FORCE)
        unset(QUENMAR_${old} CACHE)
        message(STATUS "QUENMAR_${old} is now QUENMAR_${new}: ${QUENMAR_${new}}")
    endif()
endforeach()

set(QUENMAR_ARTWORK_DIR "${CMAKE_BINARY_DIR}/artwork")
set(QUENMAR_LOGO_RESOURCE "${QUENMAR_ARTWORK_DIR}/logo.gif")
set(QUENMAR_TEXTURE_RESOURCE "${QUENMAR_ARTWORK_DIR}/texture.lzw")
set(QUENMAR_MODULE_RESOURCE "${QUENMAR_ARTWORK_DIR}/module.lzw")
file(MAKE_DIRECTORY "${QUENMAR_ARTWORK_DIR}")

foreach(kind logo texture module)
    string(TOUPPER ${kind} KIND)
    set(options)
    if(kind STREQUAL "texture" AND QUENMAR_TEXTURE_ROUND)
        set(options --round)
    endif()
    add_custom_command(
        OUTPUT "${QUENMAR_${KIND}_RESOURCE}"
        COMMAND import_artwork ${kind} "${QUENMAR_${KIND}}" "${QUENMAR_${KIND}_RESOURCE}"
                ${options}
        DEPENDS import_artwork "${QUENMAR_${KIND}}"
        COMMENT "Converting the ${kind} ${QUENMAR_${KIND}}"
        VERBATIM)
endforeach()
