#pragma once

// A keyboard that tests type on: watches and monitors are recorded, and events are handed to them as
// a source would.

#include "platform/AccessibilityTrust.h"
#include "platform/KeyboardEvents.h"

#include <initializer_list>
#include <ostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace parlune {
inline std::ostream& operator<<(std::ostream& out, KeyDecision decision) {
    return out << (decision == KeyDecision::pass ? "pass" : "swallow");
}
}  // namespace parlune

namespace parlune::fakes {

KeyEvent keyEvent(KeyEventType type, std::uint16_t keyCode, std::uint64_t flags = 0,
                  std::initializer_list<std::uint16_t> text = {});
inline KeyEvent flagsChanged(std::uint16_t keyCode, std::uint64_t flags) {
    return keyEvent(KeyEventType::flagsChanged, keyCode, flags);
}
inline KeyEvent keyDown(std::uint16_t keyCode, std::uint64_t flags = 0,
                        std::initializer_list<std::uint16_t> text = {}) {
    return keyEvent(KeyEventType::keyDown, keyCode, flags, text);
}
inline KeyEvent keyUp(std::uint16_t keyCode, std::uint64_t flags = 0) {
    return keyEvent(KeyEventType::keyUp, keyCode, flags);
}

class FakeKeyboardEvents final : public KeyboardEvents {
public:
    struct Watch {
        HotkeyRequest request;
        HotkeyReceiver receiver;
        bool alive = true;
    };
    struct Monitor {
        bool global = true;
        std::uint64_t mask = 0;
        Handler handler;
        bool alive = true;
    };

    std::string sourceName() const override { return "the test's keyboard"; }
    WatchOutcome watchHotkey(const HotkeyRequest& hotkey, HotkeyReceiver receiver) override;
    std::unique_ptr<EventMonitor> addGlobalMonitor(std::uint64_t mask, Handler handler) override;
    std::unique_ptr<EventMonitor> addLocalMonitor(std::uint64_t mask, Handler handler) override;
    bool canSee(std::uint16_t keyCode, std::uint64_t modifierFlags) const override;

    // Hands the key event to the live watch; none when there is no watch.
    std::optional<KeyDecision> deliver(const KeyEvent& event);
    // Hands an edge of the hotkey to the live watch; false when there is none.
    bool edge(HotkeyEdge edge);
    // Hands the event to the live monitors of its type, global or local ones.
    void monitor(const KeyEvent& event, bool global = true);

    const std::shared_ptr<Watch>* liveWatch() const;
    std::vector<std::shared_ptr<Monitor>> liveMonitors() const;

    // Refuses every watch, giving this reason.
    std::optional<std::string> refuseWatches;
    bool declineGlobalMonitors = false;
    bool declineLocalMonitors = false;
    std::set<std::uint16_t> unseenKeyCodes;
    std::vector<std::shared_ptr<Watch>> watches;
    std::vector<std::shared_ptr<Monitor>> monitors;
    // "watch", "stop watching", "monitor", "drop monitor" in the order they happened.
    std::vector<std::string> journal;
};

class FakeAccessibilityTrust final : public AccessibilityTrust {
public:
    bool isProcessTrusted(bool prompt) override;
    std::string advice() const override { return trusted ? std::string() : adviceLine; }

    bool trusted = false;
    std::string adviceLine;  // what no prompt can change, while not trusted
    // Grants the trust at the check with this number (1 = the first check); 0 never.
    int grantAtCheck = 0;
    int checks = 0;
    int prompts = 0;
};

}  // namespace parlune::fakes
