#pragma once

#include "linux/hotkey/X11Connection.h"
#include "platform/KeyboardEvents.h"

#include <memory>

namespace parlune {

// The session's keyboard on X11.
//
// - A watched key combination is a set of passive key grabs on the root window for the hotkey's key
//   with exactly the hotkey's modifiers in every lock variant (none, Caps Lock, Num Lock, both). The
//   grabbed events go to the watcher and never to the focused window. It cannot be watched when the
//   grab is refused (another program holds it), when the key has no X11 code (Fn) or when there is
//   no display.
// - A watched modifier key on its own grabs nothing: a grab of a lone modifier would take every key
//   pressed while it is held away from the applications, and with them every shortcut made with
//   that modifier. It sees every key through XInput2 raw events and its decisions are not applied:
//   the focused window gets the modifier and the keys pressed with it.
// - Global monitors use XInput2 raw key events on the root window, which see every key whatever is
//   grabbed, and take nothing away. Local monitors are declined: the global ones already see this
//   application's own windows.
// - Modifier key presses and releases are reported as flags-changed events; key codes and modifier
//   states are translated to the macOS values (Shift, Control, Alt as option, Super as command,
//   Lock as caps lock).
class X11KeyboardEvents final : public KeyboardEvents {
public:
    // `connection` may be none (no display): then nothing can be watched.
    explicit X11KeyboardEvents(std::shared_ptr<X11Connection> connection);
    ~X11KeyboardEvents() override;

    std::string sourceName() const override { return "X11 key grabs and XInput2"; }
    WatchOutcome watchHotkey(const HotkeyRequest& hotkey, HotkeyReceiver receiver) override;
    std::unique_ptr<EventMonitor> addGlobalMonitor(std::uint64_t mask, Handler handler) override;
    std::unique_ptr<EventMonitor> addLocalMonitor(std::uint64_t mask, Handler handler) override;
    bool canSee(std::uint16_t keyCode, std::uint64_t modifierFlags) const override;

    const std::shared_ptr<X11Connection>& connection() const { return connection_; }

    class Hub;

private:
    std::shared_ptr<X11Connection> connection_;
    std::shared_ptr<Hub> hub_;
};

}  // namespace parlune
