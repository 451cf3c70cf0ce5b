# Global hotkeys: Xlib with XInput2 (raw key events), XTest and XKB; GDBus (GIO) for the accessibility bus
# and the GlobalShortcuts portal.
pkg_check_modules(PARLUNE_HOTKEY_X11 REQUIRED IMPORTED_TARGET x11 xi xtst)
pkg_check_modules(PARLUNE_HOTKEY_GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(parlune_linux PUBLIC PkgConfig::PARLUNE_HOTKEY_X11 PkgConfig::PARLUNE_HOTKEY_GIO)
# Wayland desktops: keyboards read through evdev (libevdev tells keyboards from other devices).
pkg_check_modules(PARLUNE_HOTKEY_EVDEV REQUIRED IMPORTED_TARGET libevdev)
target_link_libraries(parlune_linux PUBLIC PkgConfig::PARLUNE_HOTKEY_EVDEV)
