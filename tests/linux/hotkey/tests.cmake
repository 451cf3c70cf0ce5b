# A test program: a focused X11 window that prints the keys it receives with their modifier state.
add_executable(hotkey_key_window ${CMAKE_CURRENT_LIST_DIR}/programs/key_window.cpp)
target_link_libraries(hotkey_key_window PRIVATE X11)
target_compile_options(hotkey_key_window PRIVATE -Wall -Wextra $<$<BOOL:${PARLUNE_WERROR}>:-Werror>)

add_dependencies(${target} hotkey_key_window)
target_compile_definitions(${target} PRIVATE PARLUNE_KEY_WINDOW="$<TARGET_FILE:hotkey_key_window>")

# A stand-in of the GlobalShortcuts portal, run with the system's Python and its GObject bindings.
target_compile_definitions(${target} PRIVATE
  PARLUNE_PORTAL_STANDIN="${CMAKE_CURRENT_LIST_DIR}/programs/global_shortcuts_portal.py")
