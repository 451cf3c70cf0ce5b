#pragma once

#include "linux/wayland/WaylandSession.h"
#include "platform/SyntheticKeyboard.h"

#include <memory>

namespace parlune {

// The paste chord through the virtual-keyboard protocol (wlroots compositors). The keyboard
// carries its own US keymap, so the chord is the same whatever layout the user types with, and
// starts from no modifier held: the compositor takes the modifiers of the keyboard that typed last,
// so a key the user still holds does not turn the chord into another one.
class WaylandVirtualKeyboard final : public ISyntheticKeyboard {
public:
    // Evdev key codes of the chord's keys.
    static constexpr std::uint32_t leftControl = 29;
    static constexpr std::uint32_t leftShift = 42;
    static constexpr std::uint32_t keyV = 47;

    // None when the compositor has no virtual keyboards or the keymap cannot be made.
    static std::shared_ptr<WaylandVirtualKeyboard> open(std::shared_ptr<WaylandSession> session);
    ~WaylandVirtualKeyboard() override;
    WaylandVirtualKeyboard(const WaylandVirtualKeyboard&) = delete;
    WaylandVirtualKeyboard& operator=(const WaylandVirtualKeyboard&) = delete;

    // The keyboard state of other clients cannot be read under Wayland: never waits.
    bool modifiersHeld() override { return false; }
    bool sendPaste(PasteChord chord) override;

    struct State;

private:
    explicit WaylandVirtualKeyboard(std::shared_ptr<WaylandSession> session) : session_(std::move(session)) {}
    std::shared_ptr<WaylandSession> session_;
    std::shared_ptr<State> state_;
};

}  // namespace parlune
