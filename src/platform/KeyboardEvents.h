#pragma once

// The session's keyboard as the hotkey monitor and the hotkey recorder see it: a source that
// watches one hotkey and reports what it sees of it, and observe-only monitors of every key. Key
// codes and flag words are those of the macOS virtual keyboard, which is what the settings store
// keeps; each source translates at its edge.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace parlune {

enum class KeyEventType : std::uint32_t {
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,  // a modifier key went down or up; the flag word says which state it is in now
};

// Event masks: one bit per event type, at the bit numbered by the type.
namespace KeyEventMask {
constexpr std::uint64_t keyDown = std::uint64_t{1} << 10;       // 0x400
constexpr std::uint64_t keyUp = std::uint64_t{1} << 11;         // 0x800
constexpr std::uint64_t flagsChanged = std::uint64_t{1} << 12;  // 0x1000
constexpr std::uint64_t all = keyDown | keyUp | flagsChanged;
}  // namespace KeyEventMask

// The mask bit of a key event type.
constexpr std::uint64_t eventMaskOf(KeyEventType type) {
    switch (type) {
    case KeyEventType::keyDown:
        return KeyEventMask::keyDown;
    case KeyEventType::keyUp:
        return KeyEventMask::keyUp;
    case KeyEventType::flagsChanged:
        return KeyEventMask::flagsChanged;
    }
    return 0;
}

struct KeyEvent {
    KeyEventType type = KeyEventType::keyDown;
    std::uint16_t keyCode = 0;  // virtual key code
    std::uint64_t flags = 0;    // modifier word (ModifierFlag bits) as it stands with this event
    // The key's text in UTF-16 code units: `textLength` units were produced, the first four (at
    // most) are kept. Function and navigation keys give the private-use codes 0xF700...0xF8FF.
    std::array<std::uint16_t, 4> text{};
    std::uint8_t textLength = 0;
};

// Whether a key event is the hotkey's own (swallow) or not (pass).
enum class KeyDecision { pass, swallow };

// The hotkey a source is asked to watch: a key with exactly these modifiers, or a modifier key on
// its own (`modifierOnly`).
struct HotkeyRequest {
    std::uint16_t keyCode = 0;
    std::uint64_t modifierFlags = 0;
    bool modifierOnly = false;
};

enum class HotkeyEdge {
    press,
    release,
    otherKey,  // another key went down while the hotkey was held (a source that can tell)
};

// Where a source delivers what it sees, on the main loop's thread, synchronously as it happens.
// A source fills one of the two ways:
// - `key`: a source that sees key events hands over every key event while the hotkey is a modifier
//   on its own (so that keys pressed during the hold are seen), the hotkey's own key events
//   otherwise. The answer says whether the event belonged to the hotkey; a source that can take
//   chosen keys from the applications takes the hotkey's key whatever the answer.
// - `edge`: a source that sees only the hotkey itself (a shortcut service of the desktop, the
//   compositor's key bindings) reports its press and release.
struct HotkeyReceiver {
    std::function<KeyDecision(const KeyEvent&)> key;
    std::function<void(HotkeyEdge)> edge;
};

// A hotkey being watched; dropping it stops watching and gives a taken key back.
class HotkeyWatch {
public:
    virtual ~HotkeyWatch() = default;
    // Whether the hotkey's events are taken from the other applications while it is watched.
    virtual bool takesKey() const = 0;
};

struct WatchOutcome {
    std::unique_ptr<HotkeyWatch> watch;  // none when the hotkey cannot be watched
    std::string reason;                  // then, why (one line a person can act on)
};

// An observe-only monitor; dropping it removes it.
class EventMonitor {
public:
    virtual ~EventMonitor() = default;
};

class KeyboardEvents {
public:
    using Handler = std::function<void(const KeyEvent&)>;
    virtual ~KeyboardEvents() = default;

    // What this source is, in a few words ("X11 key grabs", "the GlobalShortcuts portal").
    virtual std::string sourceName() const = 0;

    // Watches the hotkey until the returned watch is dropped; reports go to `receiver`.
    virtual WatchOutcome watchHotkey(const HotkeyRequest& hotkey, HotkeyReceiver receiver) = 0;

    // Observe-only monitors for the events in `mask` that go to other applications (global) or to
    // this application's own windows (local); none when the source declines (it sees only the
    // hotkey, or the application's own windows are covered by the global ones). Handlers run on the
    // main loop's thread, synchronously as the event is seen.
    virtual std::unique_ptr<EventMonitor> addGlobalMonitor(std::uint64_t mask, Handler handler) = 0;
    virtual std::unique_ptr<EventMonitor> addLocalMonitor(std::uint64_t mask, Handler handler) = 0;

    // Whether this source ever reports the key with these modifiers at all.
    virtual bool canSee(std::uint16_t keyCode, std::uint64_t modifierFlags) const = 0;
};

}  // namespace parlune
