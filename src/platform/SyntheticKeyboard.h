#pragma once

#include <string>

namespace parlune {

// The key chord that makes the application in front paste the clipboard.
enum class PasteChord {
    controlV,       // text fields
    controlShiftV,  // terminal emulators
};

// What the user types to paste `chord` by hand: "Ctrl+V" or "Ctrl+Shift+V".
inline std::string chordName(PasteChord chord) { return chord == PasteChord::controlShiftV ? "Ctrl+Shift+V" : "Ctrl+V"; }

// Synthetic key events, delivered to the focused window as if typed.
class ISyntheticKeyboard {
public:
    virtual ~ISyntheticKeyboard() = default;
    // True while any modifier key (Shift, Control, Alt, Super, ...) is held down.
    virtual bool modifiersHeld() = 0;
    // Presses and releases the chord; false when the events could not be sent.
    virtual bool sendPaste(PasteChord chord) = 0;
};

// Tells the user that a text waits on the clipboard because no keystroke could be typed for it.
class IPasteByHandNotice {
public:
    virtual ~IPasteByHandNotice() = default;
    // `message` is the whole sentence to show, e.g. "Press Ctrl+V to paste".
    virtual void show(const std::string& message) = 0;
};

// Tells whether the application in front is a terminal emulator, which pastes with another chord.
class ITerminalDetector {
public:
    virtual ~ITerminalDetector() = default;
    virtual bool frontmostIsTerminalEmulator() = 0;
};

}  // namespace parlune
