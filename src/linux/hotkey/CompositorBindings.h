#pragma once

#include "core/runtime/EventLoop.h"
#include "platform/KeyboardEvents.h"

#include <chrono>
#include <memory>
#include <string>

namespace parlune {

// The hotkey as the compositor's own key bindings see it: the compositor runs `parlune hotkey
// press` and `parlune hotkey release` (sway, Hyprland and river have bindings for both edges), each
// of which hands its edge to the running instance through its single-instance socket. The key is
// the compositor's: it is taken from the applications and other keys are never seen.
class CompositorBindings final : public KeyboardEvents {
public:
    CompositorBindings();
    ~CompositorBindings() override;
    std::string sourceName() const override { return "the compositor's key bindings (parlune hotkey press/release)"; }
    WatchOutcome watchHotkey(const HotkeyRequest& hotkey, HotkeyReceiver receiver) override;
    std::unique_ptr<EventMonitor> addGlobalMonitor(std::uint64_t, Handler) override { return nullptr; }
    std::unique_ptr<EventMonitor> addLocalMonitor(std::uint64_t, Handler) override { return nullptr; }
    bool canSee(std::uint16_t keyCode, std::uint64_t modifierFlags) const override;

    // An edge handed over by the compositor, on the loop; false when nothing watches the hotkey.
    bool deliver(HotkeyEdge edge);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// The compositor of this Wayland session as the hotkey setup knows it.
enum class Compositor { sway, hyprland, river, gnome, kde, other };
Compositor currentCompositor();
std::string compositorName(Compositor compositor);
// What `parlune hotkey setup` prints for the compositor: the lines to add to its configuration
// binding `keyName` (an XKB key name such as Control_R), or what to use instead.
std::string bindingSetup(Compositor compositor, const std::string& keyName, const std::string& program);
// The XKB key name of a hotkey's key for the compositor's configuration (modifiers joined with
// '+' as sway writes them, e.g. "Ctrl+Shift+d"); empty when it has none.
std::string bindingKeyName(std::uint16_t keyCode, std::uint64_t modifierFlags, Compositor compositor);

// The folder of the running instance's lock and socket ($XDG_RUNTIME_DIR/parlune, else
// parlune-UID in the temporary folder).
std::string instanceFolder();

enum class EdgeHandover { delivered, notRunning, failed };
// Hands one edge to the instance listening in `folder`, waiting at most `bound`; `line` says what
// happened when it was not delivered.
EdgeHandover handOverHotkeyEdge(const std::string& folder, HotkeyEdge edge, std::chrono::milliseconds bound,
                                std::string& line);

}  // namespace parlune
