# Lengths of the appended resources, compiled into the program: each resource is found at
# (file size - N) of quenmar.exe.
set(RESOURCE_HEADER "${CMAKE_BINARY_DIR}/generated/resources/resource_lengths.h")
add_custom_command(
    OUTPUT "${RESOURCE_HEADER}"
    COMMAND ${CMAKE_COMMAND} -DLOGO=${QUENMAR_LOGO_RESOURCE} -DTEXTURE=${QUENMAR_TEXTURE_RESOURCE}
            -DMODULE=${QUENMAR_MODULE_RESOURCE} -DOUT=${RESOURCE_HEADER}
            -P ${CMAKE_SOURCE_DIR}/cmake/ResourceLengths.cmake
    DEPENDS ${QUENMAR_LOGO_RESOURCE} ${QUENMAR_TEXTURE_RESOURCE} ${QUENMAR_MODULE_RESOURCE}
            ${CMAKE_SOURCE_DIR}/cmake/ResourceLengths.cmake
    COMMENT "Measuring the appended resources")
add_custom_target(quenmar_resource_header DEPENDS "${RESOURCE_HEADER}")
target_include_directories(quenmar_resources PUBLIC ${CMAKE_BINARY_DIR}/generated)
add_dependencies(quenmar_resources quenmar_resource_header)
add_dependencies(quenmar_music quenmar_resource_header)
