# The real application on the private desktop of the insertion tests (X server, window manager,
# session bus and accessibility bus), read through AT-SPI.
pkg_check_modules(ACCESSIBLE_TREE_TEST REQUIRED IMPORTED_TARGET atspi-2 gobject-2.0 glib-2.0 x11 xcb)
target_sources(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../linux/insertion/DesktopSession.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/../../linux/apps/PrivateDisplay.cpp)
target_link_libraries(${target} PRIVATE PkgConfig::ACCESSIBLE_TREE_TEST)
