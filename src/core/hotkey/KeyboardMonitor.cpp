#include "core/hotkey/KeyboardMonitor.h"

#include "core/log/Log.h"
#include "core/values/KeyNames.h"

namespace parlune {
namespace {

// Either Fn code stands for the other; any other key only for itself.
bool isTargetKey(std::uint16_t targetKeyCode, std::uint16_t keyCode) {
    if (isFnKeyCode(targetKeyCode) && isFnKeyCode(keyCode)) return true;
    return targetKeyCode == keyCode;
}

// Whether the flag bit of a modifier key is set in the event's flags (the key, or its twin on the
// other side, is down).
bool modifierBitSet(std::uint16_t keyCode, std::uint64_t flags) {
    const auto bit = modifierFlag(keyCode);
    return bit && (flags & *bit) != 0;
}

// Whether the event, seen while a modifier-only hotkey is held, is another key going down: any key
// press, or a modifier whose bit the event sets (for the hotkey's twin on the other side, whose bit
// the hotkey itself holds, any change counts).
bool isOtherKeyPress(std::uint16_t targetKeyCode, KeyEventType type, const KeyEvent& event) {
    if (isTargetKey(targetKeyCode, event.keyCode)) return false;
    if (type == KeyEventType::keyDown) return true;
    return type == KeyEventType::flagsChanged && modifierBitSet(event.keyCode, event.flags);
}

}  // namespace

std::shared_ptr<KeyboardMonitor> KeyboardMonitor::create(EventLoop& loop, std::shared_ptr<KeyboardEvents> events,
                                                         std::shared_ptr<AccessibilityTrust> trust) {
    return std::shared_ptr<KeyboardMonitor>(new KeyboardMonitor(loop, std::move(events), std::move(trust)));
}

KeyboardMonitor::KeyboardMonitor(EventLoop& loop, std::shared_ptr<KeyboardEvents> events,
                                 std::shared_ptr<AccessibilityTrust> trust)
    : loop_(loop), events_(std::move(events)), trust_(std::move(trust)) {
    hasAccessibilityPermission_.set(checkTrust());
}

KeyboardMonitor::~KeyboardMonitor() { watch_.reset(); }  // the watch goes before the context it points to

// ---- Accessibility trust ---------------------------------------------------------------------

bool KeyboardMonitor::checkTrust() {
    const bool trusted = trust_->isProcessTrusted(false);
    accessibilityAdvice_ = trusted ? std::string() : trust_->advice();
    return trusted;
}

void KeyboardMonitor::requestAccessibilityPermission() {
    trust_->isProcessTrusted(true);
    accessibilityAdvice_ = trust_->advice();
    spawn(loop_, pollAccessibilityPermission(weak_from_this()));
}

void KeyboardMonitor::refreshAccessibilityPermission() {
    const std::string advice = accessibilityAdvice_;
    const bool trusted = checkTrust();
    if (trusted != hasAccessibilityPermission_.get() || advice != accessibilityAdvice_) hasAccessibilityPermission_.set(trusted);
}

Task<void> KeyboardMonitor::pollAccessibilityPermission(std::weak_ptr<KeyboardMonitor> weakMonitor) {
    for (int round = 0; round < permissionPolls; ++round) {
        co_await sleepFor(permissionPollInterval);  // a cancelled wait is ignored: the round goes on
        auto monitor = weakMonitor.lock();
        if (!monitor) co_return;
        const bool trusted = monitor->checkTrust();
        monitor->hasAccessibilityPermission_.set(trusted);
        if (trusted) co_return;
    }
}

// ---- Starting and stopping -------------------------------------------------------------------

void KeyboardMonitor::startMonitoring(const RecordedHotkey& hotkey) {
    // Owners stop before they start again; should one not, the running watch must not outlive the
    // context it points to.
    if (watch_ || watchContext_ || !fallbackMonitors_.empty()) stopMonitoring();
    watchProblem_.clear();

    targetKeyCode_ = hotkey.keyCode;
    targetModifierFlags_ = hotkey.modifierFlags;
    targetIsModifierOnly_ = hotkey.isModifierOnly();

    if (!events_->canSee(targetKeyCode_, targetModifierFlags_)) {
        log::line("⚠️ The hotkey \"" + hotkey.displayName +
                  "\" cannot be seen on this desktop — choose another one with: parlune hotkey record");
        return;
    }
    if (!startWatch()) {
        log::line(fallbackWarning);
        startFallbackMonitors();
    }
}

bool KeyboardMonitor::startWatch() {
    watchContext_.reset(new WatchContext{targetKeyCode_, targetModifierFlags_, targetIsModifierOnly_, false, false,
                                         scheduleReport(Report::press), scheduleReport(Report::release),
                                         scheduleReport(Report::otherKey)});
    WatchContext* context = watchContext_.get();
    HotkeyReceiver receiver;
    receiver.key = [context](const KeyEvent& event) { return decide(*context, event); };
    receiver.edge = [context](HotkeyEdge edge) { onEdge(*context, edge); };
    auto outcome = events_->watchHotkey(HotkeyRequest{targetKeyCode_, targetModifierFlags_, targetIsModifierOnly_},
                                        std::move(receiver));
    if (!outcome.watch) {
        watchProblem_ = outcome.reason;
        watchContext_.reset();
        return false;
    }
    watch_ = std::move(outcome.watch);
    return true;
}

void KeyboardMonitor::startFallbackMonitors() {
    auto add = [this](std::unique_ptr<EventMonitor> monitor) {
        if (monitor) fallbackMonitors_.push_back(std::move(monitor));  // a declined monitor is skipped silently
    };
    if (targetIsModifierOnly_) {
        add(events_->addGlobalMonitor(KeyEventMask::flagsChanged, fallbackHandler(&KeyboardMonitor::handleFallbackFlags)));
        add(events_->addLocalMonitor(KeyEventMask::flagsChanged, fallbackHandler(&KeyboardMonitor::handleFallbackFlags)));
        return;
    }
    add(events_->addGlobalMonitor(KeyEventMask::keyDown, fallbackHandler(&KeyboardMonitor::handleFallbackKeyDown)));
    add(events_->addGlobalMonitor(KeyEventMask::keyUp, fallbackHandler(&KeyboardMonitor::handleFallbackKeyUp)));
    add(events_->addLocalMonitor(KeyEventMask::keyDown, fallbackHandler(&KeyboardMonitor::handleFallbackKeyDown)));
    add(events_->addLocalMonitor(KeyEventMask::keyUp, fallbackHandler(&KeyboardMonitor::handleFallbackKeyUp)));
}

void KeyboardMonitor::stopMonitoring() {
    watch_.reset();
    watchContext_.reset();
    fallbackMonitors_.clear();
    isHotkeyPressed_.set(false);
}

// ---- Reports -----------------------------------------------------------------------------------

std::function<void()> KeyboardMonitor::scheduleReport(Report which) {
    return [weakSelf = weak_from_this(), loop = &loop_, which] {
        loop->post([weakSelf, which] {
            if (auto self = weakSelf.lock()) self->report(which);
        });
    };
}

void KeyboardMonitor::report(Report which) {
    // A hold that became a shortcut is over for the owner, though the key is still down.
    isHotkeyPressed_.set(which == Report::press);
    // Copied: the owner may replace it from inside.
    auto callback = which == Report::press ? onKeyDown_ : which == Report::release ? onKeyUp_ : onOtherKey_;
    if (callback) callback();
}

// ---- The watch's decisions ---------------------------------------------------------------------

KeyDecision KeyboardMonitor::decide(WatchContext& context, const KeyEvent& event) {
    const KeyEventType type = event.type;
    const std::uint16_t keyCode = event.keyCode;

    if (context.targetIsModifierOnly) {
        // Key-down and key-up events of a modifier key are never touched, nor are other keys.
        if (type != KeyEventType::flagsChanged || !isTargetKey(context.targetKeyCode, keyCode)) {
            if (context.isPressed && !context.heldWithOtherKey && isOtherKeyPress(context.targetKeyCode, type, event)) {
                context.heldWithOtherKey = true;
                context.onOtherKey();
            }
            return KeyDecision::pass;
        }
        if (modifierBitSet(keyCode, event.flags)) {
            if (!context.isPressed) {
                context.isPressed = true;
                context.onDown();
            }
        } else if (context.isPressed) {
            context.isPressed = false;
            if (context.heldWithOtherKey) {
                context.heldWithOtherKey = false;  // reported already, as a shortcut
            } else {
                context.onUp();
            }
        }
        return KeyDecision::swallow;
    }

    if ((type != KeyEventType::keyDown && type != KeyEventType::keyUp) || keyCode != context.targetKeyCode) {
        return KeyDecision::pass;
    }
    if (type == KeyEventType::keyDown) {
        if ((event.flags & hotkeyModifierMask) != context.targetModifierFlags) return KeyDecision::pass;
        if (!context.isPressed) {  // otherwise an auto-repeat
            context.isPressed = true;
            context.onDown();
        }
        return KeyDecision::swallow;
    }
    // The key-up is not checked against the modifiers: they may have been let go first.
    if (!context.isPressed) return KeyDecision::pass;
    context.isPressed = false;
    context.onUp();
    return KeyDecision::swallow;
}

void KeyboardMonitor::onEdge(WatchContext& context, HotkeyEdge edge) {
    switch (edge) {
    case HotkeyEdge::press:
        if (!context.isPressed) {
            context.isPressed = true;
            context.onDown();
        }
        break;
    case HotkeyEdge::release:
        if (!context.isPressed) break;
        context.isPressed = false;
        if (context.heldWithOtherKey) {
            context.heldWithOtherKey = false;  // reported already, as a shortcut
        } else {
            context.onUp();
        }
        break;
    case HotkeyEdge::otherKey:
        if (context.isPressed && context.targetIsModifierOnly && !context.heldWithOtherKey) {
            context.heldWithOtherKey = true;
            context.onOtherKey();
        }
        break;
    }
}

// ---- The observe-only fallback -----------------------------------------------------------------

KeyboardEvents::Handler KeyboardMonitor::fallbackHandler(void (KeyboardMonitor::*handle)(const KeyEvent&)) {
    return [weakSelf = weak_from_this(), loop = &loop_, handle](const KeyEvent& event) {
        loop->post([weakSelf, handle, event] {
            if (auto self = weakSelf.lock()) ((*self).*handle)(event);
        });
    };
}

void KeyboardMonitor::handleFallbackFlags(const KeyEvent& event) {
    if (!isTargetKey(targetKeyCode_, event.keyCode)) return;
    if (modifierBitSet(targetKeyCode_, event.flags)) {
        if (!isHotkeyPressed_.get()) report(Report::press);
    } else if (isHotkeyPressed_.get()) {
        report(Report::release);
    }
}

void KeyboardMonitor::handleFallbackKeyDown(const KeyEvent& event) {
    if (event.keyCode != targetKeyCode_ || isHotkeyPressed_.get()) return;
    // A hotkey without modifiers fires whatever is held.
    if (targetModifierFlags_ != 0 &&
        (event.flags & hotkeyModifierMask) != (targetModifierFlags_ & hotkeyModifierMask)) {
        return;
    }
    report(Report::press);
}

void KeyboardMonitor::handleFallbackKeyUp(const KeyEvent& event) {
    if (event.keyCode != targetKeyCode_ || !isHotkeyPressed_.get()) return;
    report(Report::release);
}

}  // namespace parlune
