# Wayland: the clipboard through the data-control protocol and the paste keystroke through the
# virtual-keyboard protocol (libwayland-client; an xkb keymap from libxkbcommon). The protocols'
# C glue is generated from protocols/*.xml at build time.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client xkbcommon)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT WAYLAND_SCANNER)
  find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
endif()
enable_language(C)

set(PARLUNE_WAYLAND_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
set(parlune_wayland_glue)
foreach(protocol wlr-data-control-unstable-v1 virtual-keyboard-unstable-v1)
  set(xml ${PROJECT_SOURCE_DIR}/protocols/${protocol}.xml)
  add_custom_command(
    OUTPUT ${PARLUNE_WAYLAND_GENERATED}/${protocol}-client-protocol.h ${PARLUNE_WAYLAND_GENERATED}/${protocol}-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PARLUNE_WAYLAND_GENERATED}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${PARLUNE_WAYLAND_GENERATED}/${protocol}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${PARLUNE_WAYLAND_GENERATED}/${protocol}-protocol.c
    DEPENDS ${xml}
    VERBATIM)
  list(APPEND parlune_wayland_glue ${PARLUNE_WAYLAND_GENERATED}/${protocol}-client-protocol.h
       ${PARLUNE_WAYLAND_GENERATED}/${protocol}-protocol.c)
endforeach()
# Generated C, built without our C++ warning set.
add_library(parlune_wayland_protocols STATIC ${parlune_wayland_glue})
target_include_directories(parlune_wayland_protocols SYSTEM PUBLIC ${PARLUNE_WAYLAND_GENERATED})
target_link_libraries(parlune_wayland_protocols PUBLIC PkgConfig::WAYLAND_CLIENT)
target_link_libraries(parlune_linux PUBLIC parlune_wayland_protocols)
