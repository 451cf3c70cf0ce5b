#include "linux/hotkey/LinuxKeyboard.h"

#include "linux/hotkey/EvdevKeyboardEvents.h"
#include "linux/hotkey/GlobalShortcutsPortal.h"
#include "linux/platform/SessionType.h"

#include <cstdlib>
#include <string>

namespace parlune {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool hasReleaseBindings(Compositor compositor) {
    return compositor == Compositor::sway || compositor == Compositor::hyprland || compositor == Compositor::river;
}

}  // namespace

RecordedHotkey linuxDefaultHotkey() { return RecordedHotkey{62, 0, "Right Control"}; }

HotkeySessionFacts HotkeySessionFacts::current() {
    HotkeySessionFacts facts;
    facts.wayland = isWaylandSession();
    facts.x11Display = !environment("DISPLAY").empty();
    if (!facts.wayland) return facts;
    facts.portal = GlobalShortcutsPortal::offered();
    facts.compositor = currentCompositor();
    facts.evdevReadable = EvdevKeyboardEvents::available("/dev/input", &facts.evdevReason);
    return facts;
}

HotkeySourceChoice chooseHotkeySource(const HotkeySessionFacts& facts) {
    HotkeySourceChoice choice;
    if (!facts.wayland) {
        choice.source = facts.x11Display ? HotkeySource::x11 : HotkeySource::none;
        choice.line = facts.x11Display ? "X11 key grabs and XInput2" : "none: no X11 display and no Wayland session";
        if (!facts.x11Display) choice.advice = "start Parlune inside your desktop session";
        return choice;
    }
    const std::string name = compositorName(facts.compositor);
    if (facts.portal) {
        choice.source = HotkeySource::portal;
        choice.line = "the GlobalShortcuts portal (" + name + ")";
        return choice;
    }
    if (hasReleaseBindings(facts.compositor)) {
        choice.source = HotkeySource::compositorBindings;
        choice.line = "the key bindings of " + name + " (parlune hotkey press/release)";
        choice.advice = "add the bindings that parlune hotkey setup prints to the " + name + " configuration";
        return choice;
    }
    if (facts.evdevReadable) {
        choice.source = HotkeySource::evdev;
        choice.line = "the keyboards in /dev/input (evdev)";
        return choice;
    }
    const std::string advice =
        facts.compositor == Compositor::gnome || facts.compositor == Compositor::kde
            ? "update to a desktop with the GlobalShortcuts portal (GNOME 48 or later, KDE Plasma), or " + facts.evdevReason
            : facts.evdevReason;
    if (facts.x11Display) {
        choice.source = HotkeySource::xwayland;
        choice.line = "XWayland only: the hotkey works while an XWayland window has the focus";
        choice.advice = advice;
        return choice;
    }
    choice.source = HotkeySource::none;
    choice.line = "none on " + name;
    choice.advice = advice;
    return choice;
}

LinuxKeyboard LinuxKeyboard::open(EventLoop& loop) {
    LinuxKeyboard keyboard;
    keyboard.choice = chooseHotkeySource(HotkeySessionFacts::current());
    // The X11 connection also serves pasting and the accessibility checks, on XWayland too.
    keyboard.connection = X11Connection::open(loop);
    switch (keyboard.choice.source) {
    case HotkeySource::portal:
        keyboard.events = std::make_shared<GlobalShortcutsPortal>(loop);
        break;
    case HotkeySource::compositorBindings:
        keyboard.bindings = std::make_shared<CompositorBindings>();
        keyboard.events = keyboard.bindings;
        break;
    case HotkeySource::evdev:
        keyboard.events = std::make_shared<EvdevKeyboardEvents>(loop);
        break;
    case HotkeySource::x11:
    case HotkeySource::xwayland:
    case HotkeySource::none:
        keyboard.events = std::make_shared<X11KeyboardEvents>(keyboard.connection);
        break;
    }
    keyboard.trust = std::make_shared<LinuxAccessibilityTrust>(keyboard.connection);
    return keyboard;
}

std::shared_ptr<KeyboardMonitor> LinuxKeyboard::makeMonitor(EventLoop& loop) const {
    return KeyboardMonitor::create(loop, events, trust);
}

}  // namespace parlune
