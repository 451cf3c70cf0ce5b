#pragma once

#include "core/runtime/EventLoop.h"
#include "core/values/Values.h"
#include "platform/KeyboardEvents.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlune {

// What the recorder's key observation works on. Owned by the recorder; the observing handler holds a
// plain pointer.
struct RecorderTapContext {
    // Raw result delivery: key code, modifier word, the key's code units (none when it had none).
    std::function<void(std::uint16_t, std::uint64_t, std::optional<std::vector<std::uint16_t>>)> onRecord;
    // The modifier key that went down and has not yet been followed by any key-down.
    std::optional<std::uint16_t> pendingModifierKeyCode;
};

// Turns the first complete key gesture into a hotkey: a key pressed with the modifiers then held, or
// one modifier key pressed and released on its own. Listens through an observe-only global monitor
// while its host shows it (startRecordingTap / stopRecordingTap), so it sees every key whichever
// application is in front and keeps none from anyone; when the source offers no such monitor, the
// host forwards the key events of its focused view (keyDown / flagsChanged). There is no cancel
// key. Lives on the main loop.
class HotkeyRecorder : public std::enable_shared_from_this<HotkeyRecorder> {
public:
    using RecordCallback = std::function<void(const RecordedHotkey&)>;

    // What hosts show in place of the current hotkey's name while recording.
    static constexpr std::string_view prompt = "Press a key combo...";
    static constexpr std::uint64_t tapEventMask = KeyEventMask::keyDown | KeyEventMask::flagsChanged;

    static std::shared_ptr<HotkeyRecorder> create(EventLoop& loop, std::shared_ptr<KeyboardEvents> events);
    ~HotkeyRecorder();
    HotkeyRecorder(const HotkeyRecorder&) = delete;
    HotkeyRecorder& operator=(const HotkeyRecorder&) = delete;

    // Where results go (on the main loop); the host keeps it current.
    void setOnRecord(RecordCallback callback) { onRecord_ = std::move(callback); }

    // The host put the recorder on screen: listen (a running tap is stopped first).
    void startRecordingTap();
    // The host took it away, or a result was delivered.
    void stopRecordingTap();
    bool isListening() const { return observation_ != nullptr; }

    // The focused view's key events, used only while no tap runs; both consume the event.
    void keyDown(std::uint16_t keyCode, std::uint64_t modifierFlags,
                 const std::optional<std::string>& charactersIgnoringModifiers);
    void flagsChanged(std::uint16_t keyCode, std::uint64_t modifierFlags);

    // The gesture logic for one observed key event.
    static void observe(RecorderTapContext& context, const KeyEvent& event);

    const RecorderTapContext* tapContext() const { return tapContext_.get(); }

private:
    HotkeyRecorder(EventLoop& loop, std::shared_ptr<KeyboardEvents> events);
    void deliver(std::uint16_t keyCode, std::uint64_t modifierFlags,
                 const std::optional<std::vector<std::uint16_t>>& codeUnits);
    void record(RecordedHotkey hotkey);

    EventLoop& loop_;
    std::shared_ptr<KeyboardEvents> events_;
    RecordCallback onRecord_;
    std::unique_ptr<RecorderTapContext> tapContext_;  // outlives the observation: declared before it
    std::unique_ptr<EventMonitor> observation_;
};

}  // namespace parlune
