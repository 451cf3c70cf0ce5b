# Media: the MPRIS players on the session bus, over GDBus.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(parlune_linux PUBLIC PkgConfig::GIO)
