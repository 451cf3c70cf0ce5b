#pragma once

#include "platform/SyntheticKeyboard.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace parlune {

// The paste chord through a virtual input device of the kernel (/dev/uinput): it reaches every
// compositor, for a user who may write that device. The device types with its own keys only, so the
// chord first releases its own modifiers; keys the user holds on another keyboard are the
// compositor's to combine.
class UinputKeyboard final : public ISyntheticKeyboard {
public:
    // One input event as the kernel reads it: type, code, value (the time is the kernel's).
    struct Event {
        std::uint16_t type;
        std::uint16_t code;
        std::int32_t value;
        bool operator==(const Event&) const = default;
    };
    // The events of one chord: our modifiers up, then the chord's keys down and up, each step
    // ended by a synchronisation report.
    static std::vector<Event> chordEvents(PasteChord chord);

    // Creates the device; none when /dev/uinput cannot be written (the reason is logged once).
    static std::shared_ptr<UinputKeyboard> open(const char* path = "/dev/uinput");
    // Writes chords to `fd` as to an already set-up device (owned from now on).
    static std::shared_ptr<UinputKeyboard> onDevice(int fd);
    ~UinputKeyboard() override;
    UinputKeyboard(const UinputKeyboard&) = delete;
    UinputKeyboard& operator=(const UinputKeyboard&) = delete;

    bool modifiersHeld() override { return false; }
    bool sendPaste(PasteChord chord) override;

private:
    UinputKeyboard(int fd, bool created) : fd_(fd), created_(created) {}
    int fd_;
    bool created_;
};

}  // namespace parlune
