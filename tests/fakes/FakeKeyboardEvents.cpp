#include "fakes/FakeKeyboardEvents.h"

#include <algorithm>

namespace parlune::fakes {
namespace {

class WatchHandle final : public HotkeyWatch {
public:
    WatchHandle(std::shared_ptr<FakeKeyboardEvents::Watch> watch, std::vector<std::string>& journal)
        : watch_(std::move(watch)), journal_(journal) {}
    ~WatchHandle() override {
        watch_->alive = false;
        journal_.push_back("stop watching");
    }
    bool takesKey() const override { return !watch_->request.modifierOnly; }

private:
    std::shared_ptr<FakeKeyboardEvents::Watch> watch_;
    std::vector<std::string>& journal_;
};

class MonitorHandle final : public EventMonitor {
public:
    MonitorHandle(std::shared_ptr<FakeKeyboardEvents::Monitor> monitor, std::vector<std::string>& journal)
        : monitor_(std::move(monitor)), journal_(journal) {}
    ~MonitorHandle() override {
        monitor_->alive = false;
        journal_.push_back("drop monitor");
    }

private:
    std::shared_ptr<FakeKeyboardEvents::Monitor> monitor_;
    std::vector<std::string>& journal_;
};

}  // namespace

KeyEvent keyEvent(KeyEventType type, std::uint16_t keyCode, std::uint64_t flags,
                  std::initializer_list<std::uint16_t> text) {
    KeyEvent event;
    event.type = type;
    event.keyCode = keyCode;
    event.flags = flags;
    event.textLength = static_cast<std::uint8_t>(text.size());
    std::copy_n(text.begin(), std::min(text.size(), event.text.size()), event.text.begin());
    return event;
}

WatchOutcome FakeKeyboardEvents::watchHotkey(const HotkeyRequest& hotkey, HotkeyReceiver receiver) {
    WatchOutcome outcome;
    if (refuseWatches) {
        outcome.reason = *refuseWatches;
        return outcome;
    }
    auto watch = std::make_shared<Watch>(Watch{hotkey, std::move(receiver)});
    watches.push_back(watch);
    journal.push_back("watch");
    outcome.watch = std::make_unique<WatchHandle>(watch, journal);
    return outcome;
}

std::unique_ptr<EventMonitor> FakeKeyboardEvents::addGlobalMonitor(std::uint64_t mask, Handler handler) {
    if (declineGlobalMonitors) return nullptr;
    auto monitor = std::make_shared<Monitor>(Monitor{true, mask, std::move(handler)});
    monitors.push_back(monitor);
    journal.push_back("monitor");
    return std::make_unique<MonitorHandle>(monitor, journal);
}

std::unique_ptr<EventMonitor> FakeKeyboardEvents::addLocalMonitor(std::uint64_t mask, Handler handler) {
    if (declineLocalMonitors) return nullptr;
    auto monitor = std::make_shared<Monitor>(Monitor{false, mask, std::move(handler)});
    monitors.push_back(monitor);
    journal.push_back("monitor");
    return std::make_unique<MonitorHandle>(monitor, journal);
}

bool FakeKeyboardEvents::canSee(std::uint16_t keyCode, std::uint64_t) const {
    return !unseenKeyCodes.contains(keyCode);
}

const std::shared_ptr<FakeKeyboardEvents::Watch>* FakeKeyboardEvents::liveWatch() const {
    for (const auto& watch : watches) {
        if (watch->alive) return &watch;
    }
    return nullptr;
}

std::optional<KeyDecision> FakeKeyboardEvents::deliver(const KeyEvent& event) {
    const auto* live = liveWatch();
    if (live == nullptr || !(*live)->receiver.key) return std::nullopt;
    return (*live)->receiver.key(event);
}

bool FakeKeyboardEvents::edge(HotkeyEdge edge) {
    const auto* live = liveWatch();
    if (live == nullptr || !(*live)->receiver.edge) return false;
    (*live)->receiver.edge(edge);
    return true;
}

void FakeKeyboardEvents::monitor(const KeyEvent& event, bool global) {
    for (const auto& monitor : liveMonitors()) {
        if (monitor->global == global && (monitor->mask & eventMaskOf(event.type)) != 0) monitor->handler(event);
    }
}

std::vector<std::shared_ptr<FakeKeyboardEvents::Monitor>> FakeKeyboardEvents::liveMonitors() const {
    std::vector<std::shared_ptr<Monitor>> live;
    std::copy_if(monitors.begin(), monitors.end(), std::back_inserter(live), [](const auto& m) { return m->alive; });
    return live;
}

bool FakeAccessibilityTrust::isProcessTrusted(bool prompt) {
    if (prompt) {
        ++prompts;
    } else {
        ++checks;
        if (grantAtCheck != 0 && checks >= grantAtCheck) trusted = true;
    }
    return trusted;
}

}  // namespace parlune::fakes
