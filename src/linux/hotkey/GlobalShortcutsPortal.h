#pragma once

#include "core/runtime/EventLoop.h"
#include "platform/KeyboardEvents.h"

#include <chrono>
#include <memory>
#include <string>

namespace parlune {

// The hotkey through the desktop's GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts on
// the session bus: KDE Plasma, GNOME 48 and later, Hyprland). A session is created once, the hotkey
// bound as one shortcut (the desktop may ask the user to accept it, or let them pick another key),
// and its Activated and Deactivated signals are its press and release. The desktop owns the key:
// it is taken from the applications and other keys are never seen.
//
// The bus is served by a GLib main context on a thread of its own; edges are posted to the loop.
class GlobalShortcutsPortal final : public KeyboardEvents {
public:
    static constexpr const char* shortcutId = "dictate";
    static constexpr std::chrono::seconds bindTimeout{120};  // the user may be asked

    // `address` empty: the user's session bus.
    explicit GlobalShortcutsPortal(EventLoop& loop, std::string address = {});
    ~GlobalShortcutsPortal() override;
    GlobalShortcutsPortal(const GlobalShortcutsPortal&) = delete;
    GlobalShortcutsPortal& operator=(const GlobalShortcutsPortal&) = delete;

    // Whether the session bus offers the interface (its version property answers within a second).
    static bool offered(const std::string& address = {});
    // The shortcut's trigger in the notation of the freedesktop shortcut triggers ("CTRL+SHIFT+d",
    // "Control_R"); empty when the key has no name there.
    static std::string preferredTrigger(std::uint16_t keyCode, std::uint64_t modifierFlags);

    std::string sourceName() const override { return "the GlobalShortcuts portal"; }
    WatchOutcome watchHotkey(const HotkeyRequest& hotkey, HotkeyReceiver receiver) override;
    std::unique_ptr<EventMonitor> addGlobalMonitor(std::uint64_t, Handler) override { return nullptr; }
    std::unique_ptr<EventMonitor> addLocalMonitor(std::uint64_t, Handler) override { return nullptr; }
    bool canSee(std::uint16_t keyCode, std::uint64_t modifierFlags) const override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace parlune
