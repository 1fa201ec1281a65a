# The show in a web page: `emcmake cmake -S . -B build-web` (or `make web`) builds the show's
# floors and the emulated PC with emscripten, the page's host (web/host/) in place of the
# desktop's, and copies the page (web/page/) beside them. Nothing of SDL, zlib or libpng is in
# it and nothing is downloaded: Debian's emscripten links against its own prebuilt libraries.
#
# build-web/ then holds what a static server serves: index.html with the page's script and
# style, quenmar.js and quenmar.wasm, resources.bin (the program file's appended resources,
# which the page gives the machine's DOS as quenmar.exe) and offline.js (the same wasm and
# resources as base64, for a page opened from a file, where the browser fetches nothing).
#
# The artwork comes as the desktop build converted it (import_artwork runs on the build
# machine): QUENMAR_ARTWORK_DIR is that build's artwork folder.
set(QUENMAR_ARTWORK_DIR "${CMAKE_SOURCE_DIR}/build/artwork" CACHE PATH
    "The desktop build's converted artwork (logo.gif, texture.lzw, module.lzw)")
# The acorn module of emscripten's JavaScript optimizer is a Debian package of node's.
set(QUENMAR_NODE_PATH "/usr/share/nodejs" CACHE PATH "Where node finds emscripten's modules")

set(QUENMAR_LOGO_RESOURCE "${QUENMAR_ARTWORK_DIR}/logo.gif")
set(QUENMAR_TEXTURE_RESOURCE "${QUENMAR_ARTWORK_DIR}/texture.lzw")
set(QUENMAR_MODULE_RESOURCE "${QUENMAR_ARTWORK_DIR}/module.lzw")
foreach(resource LOGO TEXTURE MODULE)
    if(NOT EXISTS "${QUENMAR_${resource}_RESOURCE}")
        message(FATAL_ERROR "The page takes the artwork the desktop build converted, and "
            "${QUENMAR_${resource}_RESOURCE} is not there: run `make build` first (or set "
            "QUENMAR_ARTWORK_DIR to a desktop build's artwork folder).")
    endif()
endforeach()

# Every object and the link: C++ exceptions end the program (DOS's end-program service
# throws), and wasm's vector instructions, which every browser of the last years runs.
add_compile_options(-fexceptions -msimd128)
add_link_options(-fexceptions)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${QUENMAR_NODE_PATH})

include(cmake/Floors.cmake)
quenmar_add_floors(${CMAKE_SOURCE_DIR}/cmake/floors.txt)
# The floors of the desktop host and of the tools are not the page's, nor are PNG files (zlib):
# of the formats the page needs the music module's.
foreach(floor host host_sdl toolkit)
    set_target_properties(quenmar_${floor} PROPERTIES EXCLUDE_FROM_ALL ON)
endforeach()
get_target_property(format_sources quenmar_formats SOURCES)
list(FILTER format_sources EXCLUDE REGEX "/png\\.cpp$")
set_target_properties(quenmar_formats PROPERTIES SOURCES "${format_sources}")

# Highway's headers for the fast loops of the parts and the renderer: with -msimd128 it has one
# target, SIMD128, and its dispatch is a plain static call, so no library of it is linked. A copy
# of only its folder, because emscripten must not see the host's include folder as a whole.
set(QUENMAR_HWY_HEADERS "/usr/include/hwy" CACHE PATH "Highway's headers (Debian: libhwy-dev)")
if(NOT EXISTS "${QUENMAR_HWY_HEADERS}/highway.h")
    message(FATAL_ERROR "The page's fast loops need Highway's headers, and "
        "${QUENMAR_HWY_HEADERS}/highway.h is not there (Debian: apt-get install libhwy-dev).")
endif()
file(COPY "${QUENMAR_HWY_HEADERS}" DESTINATION "${CMAKE_BINARY_DIR}/highway")
target_include_directories(quenmar_render3d SYSTEM PUBLIC "${CMAKE_BINARY_DIR}/highway")
target_include_directories(quenmar_parts SYSTEM PUBLIC "${CMAKE_BINARY_DIR}/highway")

include(cmake/ResourceHeader.cmake)

# The page's program: its host, and of the desktop host's floor what has no file or device in
# it (the options, the output stage, the report, the picture's layout).
file(GLOB WEB_HOST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/host/*.cpp)
add_executable(quenmar ${WEB_HOST_SOURCES}
    ${CMAKE_SOURCE_DIR}/host/settings.cpp ${CMAKE_SOURCE_DIR}/host/output_stage.cpp
    ${CMAKE_SOURCE_DIR}/host/report.cpp ${CMAKE_SOURCE_DIR}/host/sharp_scaling.cpp)
target_include_directories(quenmar PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quenmar PRIVATE quenmar_show quenmar_warnings)
set_target_properties(quenmar PROPERTIES SUFFIX ".js")
target_link_options(quenmar PRIVATE
    # The show's code waits in its own loops: Asyncify unwinds it where the host waits.
    -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
    -sENVIRONMENT=web -sINVOKE_RUN=0 -sEXPORTED_RUNTIME_METHODS=callMain,FS
    # The emulated PC's memory (1 MB and 16 MB of XMS by default) and the picture ring.
    -sINITIAL_MEMORY=48mb -sALLOW_MEMORY_GROWTH=1)

# The page and the program file's resources beside the program.
set(WEB_PAGE_FILES index.html page.js page.css)
set(WEB_OUTPUTS "")
foreach(file ${WEB_PAGE_FILES})
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${file}
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/page/${file} ${CMAKE_BINARY_DIR}/${file}
        DEPENDS ${CMAKE_SOURCE_DIR}/web/page/${file})
    list(APPEND WEB_OUTPUTS ${CMAKE_BINARY_DIR}/${file})
endforeach()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/resources.bin
    COMMAND ${CMAKE_COMMAND} -E cat ${QUENMAR_LOGO_RESOURCE} ${QUENMAR_TEXTURE_RESOURCE}
            ${QUENMAR_MODULE_RESOURCE} > ${CMAKE_BINARY_DIR}/resources.bin
    DEPENDS ${QUENMAR_LOGO_RESOURCE} ${QUENMAR_TEXTURE_RESOURCE} ${QUENMAR_MODULE_RESOURCE}
    COMMENT "The program file's resources for the page")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/offline.js
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/web/offline.py ${CMAKE_BINARY_DIR}/offline.js
            $<TARGET_FILE_DIR:quenmar>/quenmar.wasm ${CMAKE_BINARY_DIR}/resources.bin
    DEPENDS quenmar ${CMAKE_BINARY_DIR}/resources.bin ${CMAKE_SOURCE_DIR}/web/offline.py
    COMMENT "The page's wasm and resources for opening it from a file")
add_custom_target(quenmar_page ALL DEPENDS ${WEB_OUTPUTS} ${CMAKE_BINARY_DIR}/resources.bin
    ${CMAKE_BINARY_DIR}/offline.js)
