#pragma once

#include "core/runtime/EventLoop.h"
#include "core/runtime/Property.h"
#include "core/runtime/Task.h"
#include "core/session/Workers.h"
#include "platform/AccessibilityTrust.h"
#include "platform/KeyboardEvents.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace parlune {

// What the watch's decisions work on: a snapshot of the hotkey taken when watching starts, and the
// watch's own pressed state. Owned by the monitor; the source's receiver holds a plain pointer to it.
struct WatchContext {
    const std::uint16_t targetKeyCode;
    const std::uint64_t targetModifierFlags;
    const bool targetIsModifierOnly;
    bool isPressed = false;
    // A modifier-only hotkey held while another key went down: its release is not reported.
    bool heldWithOtherKey = false;
    const std::function<void()> onDown;      // schedules the press report
    const std::function<void()> onUp;        // schedules the release report
    const std::function<void()> onOtherKey;  // schedules the report of another key during the hold
};

// Watches the keyboard system-wide and reports each press and each release of the hotkey once,
// keeping the hotkey's own key events away from the application in front where the source can. Uses
// the source's hotkey watch when it can watch the hotkey and observe-only monitors otherwise. Lives
// on the main loop.
//
// A modifier on its own is also the modifier of the application's shortcuts: when another key goes
// down while it is held, the watch lets that key pass and reports the hold as a shortcut (once, in
// place of its release).
class KeyboardMonitor final : public IKeyboardMonitor, public std::enable_shared_from_this<KeyboardMonitor> {
public:
    static constexpr std::string_view fallbackWarning =
        "⚠️ CGEvent tap unavailable — falling back to NSEvent monitors";
    static constexpr int permissionPolls = 30;
    static constexpr std::chrono::seconds permissionPollInterval{1};

    static std::shared_ptr<KeyboardMonitor> create(EventLoop& loop, std::shared_ptr<KeyboardEvents> events,
                                                   std::shared_ptr<AccessibilityTrust> trust);
    ~KeyboardMonitor() override;
    KeyboardMonitor(const KeyboardMonitor&) = delete;
    KeyboardMonitor& operator=(const KeyboardMonitor&) = delete;

    // Published state.
    const Property<bool>& isHotkeyPressed() const { return isHotkeyPressed_; }
    const Property<bool>& accessibilityPermission() const { return hasAccessibilityPermission_; }

    // IKeyboardMonitor.
    bool hasAccessibilityPermission() const override { return hasAccessibilityPermission_.get(); }
    // Asks for the trust, then checks it once a second, 30 times at most, until it is granted.
    void requestAccessibilityPermission() override;
    Subscription observeAccessibilityPermission(std::function<void(bool)> observer) override {
        return hasAccessibilityPermission_.observe(std::move(observer));
    }
    void refreshAccessibilityPermission() override;
    std::string accessibilityAdvice() const override { return accessibilityAdvice_; }
    std::string hotkeyProblem() const override { return watchProblem_; }
    void setOnKeyDown(std::function<void()> callback) override { onKeyDown_ = std::move(callback); }
    void setOnKeyUp(std::function<void()> callback) override { onKeyUp_ = std::move(callback); }
    void setOnOtherKeyWhileHeld(std::function<void()> callback) override { onOtherKey_ = std::move(callback); }
    void startMonitoring(const RecordedHotkey& hotkey) override;
    // Tears everything down and forgets a held hotkey without reporting its release.
    void stopMonitoring() override;

    bool startWatch();
    void startFallbackMonitors();

    // The observe-only monitors' rules, on the main loop.
    void handleFallbackFlags(const KeyEvent& event);
    void handleFallbackKeyDown(const KeyEvent& event);
    void handleFallbackKeyUp(const KeyEvent& event);

    // The watch's decision for one key event. Never reports directly: it flips the context's pressed
    // state and schedules the report on the main loop.
    static KeyDecision decide(WatchContext& context, const KeyEvent& event);
    // A press or release seen by a source that sees only the hotkey, under the same rules.
    static void onEdge(WatchContext& context, HotkeyEdge edge);

    std::uint16_t targetKeyCode() const { return targetKeyCode_; }
    std::uint64_t targetModifierFlags() const { return targetModifierFlags_; }
    bool targetIsModifierOnly() const { return targetIsModifierOnly_; }
    bool isWatching() const { return watch_ != nullptr; }
    // Whether the hotkey's events are taken from the other applications while watched.
    bool takesHotkey() const { return watch_ && watch_->takesKey(); }
    // Why the source could not watch the hotkey at the last start; empty when it could.
    const std::string& watchProblem() const { return watchProblem_; }
    std::size_t fallbackMonitorCount() const { return fallbackMonitors_.size(); }
    const WatchContext* watchContext() const { return watchContext_.get(); }

private:
    KeyboardMonitor(EventLoop& loop, std::shared_ptr<KeyboardEvents> events, std::shared_ptr<AccessibilityTrust> trust);
    enum class Report { press, release, otherKey };
    // Posts the report onto the loop, for as long as the monitor exists.
    std::function<void()> scheduleReport(Report which);
    void report(Report which);
    // Asks the trust silently; the advice is kept and the answer returned.
    bool checkTrust();
    static Task<void> pollAccessibilityPermission(std::weak_ptr<KeyboardMonitor> weakMonitor);
    KeyboardEvents::Handler fallbackHandler(void (KeyboardMonitor::*handle)(const KeyEvent&));

    EventLoop& loop_;
    std::shared_ptr<KeyboardEvents> events_;
    std::shared_ptr<AccessibilityTrust> trust_;

    Property<bool> isHotkeyPressed_{false};
    Property<bool> hasAccessibilityPermission_{false};
    std::string accessibilityAdvice_;  // set with every check, before the answer is published
    std::unique_ptr<WatchContext> watchContext_;  // outlives the watch: declared before it
    std::unique_ptr<HotkeyWatch> watch_;
    std::string watchProblem_;
    std::vector<std::unique_ptr<EventMonitor>> fallbackMonitors_;
    std::function<void()> onKeyDown_;
    std::function<void()> onKeyUp_;
    std::function<void()> onOtherKey_;
    std::uint16_t targetKeyCode_ = 63;
    std::uint64_t targetModifierFlags_ = 0;
    bool targetIsModifierOnly_ = true;
};

}  // namespace parlune
