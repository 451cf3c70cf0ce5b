#pragma once

#include "core/hotkey/KeyboardMonitor.h"
#include "linux/hotkey/CompositorBindings.h"
#include "linux/hotkey/LinuxAccessibilityTrust.h"
#include "linux/hotkey/X11KeyboardEvents.h"

#include <memory>
#include <string>

namespace parlune {

// The hotkey used when none is stored: Right Control. The Fn key, the usual default, never reaches
// X11.
RecordedHotkey linuxDefaultHotkey();

// Where the hotkey is watched from. On X11, X11 itself. On Wayland, where X11 grabs reach only
// XWayland's windows, the first of: the desktop's GlobalShortcuts portal, the compositor's own key
// bindings (sway, Hyprland, river: press and release binds), the kernel's keyboards (evdev, for a
// user in the input group); else X11 through XWayland, which sees only XWayland's windows.
enum class HotkeySource { x11, portal, compositorBindings, evdev, xwayland, none };

// What the choice is made from.
struct HotkeySessionFacts {
    bool wayland = false;         // XDG_SESSION_TYPE=wayland, or WAYLAND_DISPLAY set outside an X11 session
    bool x11Display = false;      // an X11 display (DISPLAY) can be opened
    bool portal = false;          // org.freedesktop.portal.GlobalShortcuts is offered on the session bus
    Compositor compositor = Compositor::other;
    bool evdevReadable = false;   // a keyboard in /dev/input can be read
    std::string evdevReason;      // otherwise why not

    // Reads the environment, the session bus (bounded) and /dev/input.
    static HotkeySessionFacts current();
};

struct HotkeySourceChoice {
    HotkeySource source = HotkeySource::none;
    std::string line;    // which source watches the hotkey, for the doctor and the log
    std::string advice;  // what the user can do for a better one; empty when nothing is missing
};

HotkeySourceChoice chooseHotkeySource(const HotkeySessionFacts& facts);

// The keyboard of this desktop: the chosen source, served by `loop`, and the accessibility trust.
// Without any source, one still exists and can watch nothing.
struct LinuxKeyboard {
    static LinuxKeyboard open(EventLoop& loop);
    std::shared_ptr<KeyboardMonitor> makeMonitor(EventLoop& loop) const;

    HotkeySourceChoice choice;
    std::shared_ptr<X11Connection> connection;        // none without an X11 display (or XWayland)
    std::shared_ptr<KeyboardEvents> events;           // the chosen source
    std::shared_ptr<CompositorBindings> bindings;     // the chosen source, when it is the compositor's bindings
    std::shared_ptr<LinuxAccessibilityTrust> trust;
};

}  // namespace parlune
