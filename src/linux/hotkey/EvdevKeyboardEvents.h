#pragma once

#include "core/runtime/EventLoop.h"
#include "platform/KeyboardEvents.h"

#include <linux/input.h>

#include <bitset>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlune {

// Turns the input events of a keyboard device into key events: key codes to the macOS values, the
// modifier word kept from the keys held (Shift, Control, Alt as option, Super as command; Caps Lock
// toggles), modifier keys as flags-changed events. Auto-repeats (value 2) and events of other
// types give nothing.
class EvdevKeyDecoder {
public:
    std::optional<KeyEvent> decode(const input_event& event);
    // Whole input_event structs in `bytes` (a partial one at the end is kept for the next call).
    std::vector<KeyEvent> feed(const void* bytes, std::size_t size);

private:
    std::uint64_t flags() const;

    std::bitset<KEY_CNT> held_;
    bool capsLocked_ = false;
    std::vector<unsigned char> partial_;
};

// The keyboard read from the kernel's input devices (/dev/input/event*), for a user allowed to read
// them (the `input` group) on any desktop, Wayland ones included. Every device that has letter
// keys is read, read-only and never grabbed: nothing is taken from the applications. Devices that
// come and go later are followed through inotify on /dev/input. Watching a hotkey and global
// monitors both see every key; local monitors are declined.
class EvdevKeyboardEvents final : public KeyboardEvents {
public:
    explicit EvdevKeyboardEvents(EventLoop& loop, std::string folder = "/dev/input");
    ~EvdevKeyboardEvents() override;

    // Whether at least one keyboard device in the folder can be read; otherwise why not.
    static bool available(const std::string& folder, std::string* reason);

    std::string sourceName() const override { return "evdev (" + folder_ + ")"; }
    WatchOutcome watchHotkey(const HotkeyRequest& hotkey, HotkeyReceiver receiver) override;
    std::unique_ptr<EventMonitor> addGlobalMonitor(std::uint64_t mask, Handler handler) override;
    std::unique_ptr<EventMonitor> addLocalMonitor(std::uint64_t mask, Handler handler) override;
    bool canSee(std::uint16_t keyCode, std::uint64_t modifierFlags) const override;

    // Reads from an already open stream of input_event structs as from a device (a recorded
    // stream, a pipe); the stream is followed until its end.
    void addStream(int fd, const std::string& name);
    std::size_t deviceCount() const;

    struct Hub;

private:
    std::string folder_;
    std::shared_ptr<Hub> hub_;
};

}  // namespace parlune
