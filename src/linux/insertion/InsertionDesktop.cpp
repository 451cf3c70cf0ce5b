#include "linux/insertion/InsertionDesktop.h"

#include "core/insertion/LoggingSuggestionPanels.h"
#include "linux/insertion/X11Windows.h"
#include "linux/insertion/XTestSyntheticKeyboard.h"
#include "linux/wayland/WaylandClipboard.h"
#include "linux/wayland/RemoteDesktopKeyboard.h"
#include "linux/wayland/UinputKeyboard.h"
#include "linux/platform/SessionType.h"
#include "linux/wayland/WaylandVirtualKeyboard.h"

#include <unistd.h>
#include "core/log/Log.h"

#include <filesystem>
#include <system_error>

namespace parlune {

AtspiAccessibility::FrontmostProcess frontmostProcessOf(const std::shared_ptr<X11Connection>& x11) {
    if (!x11) return {};
    return [weakX11 = std::weak_ptr<X11Connection>(x11)]() -> std::optional<long> {
        auto connection = weakX11.lock();
        return connection ? x11::processOf(*connection, x11::activeWindow(*connection)) : std::nullopt;
    };
}

std::function<std::optional<desktop::WindowIdentity>()> focusedApplicationOf(std::shared_ptr<AtspiAccessibility> accessibility) {
    return [weak = std::weak_ptr<AtspiAccessibility>(accessibility)]() -> std::optional<desktop::WindowIdentity> {
        auto atspi = weak.lock();
        if (!atspi) return std::nullopt;
        auto application = atspi->focusedApplication();
        if (!application) return std::nullopt;
        desktop::WindowIdentity identity;
        identity.instanceName = application->name;
        identity.className = application->name;
        if (application->processId > 0) {
            std::error_code error;
            auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(application->processId) + "/exe", error);
            if (!error) identity.executable = executable.string();
        }
        return identity;
    };
}

namespace {

// XTest, only while a window of the X server (under Wayland: an XWayland window) is in front; a
// native Wayland window never sees its keys.
class XWaylandWindowKeyboard final : public ISyntheticKeyboard {
public:
    XWaylandWindowKeyboard(std::shared_ptr<X11Connection> x11, std::shared_ptr<ISyntheticKeyboard> xtest)
        : x11_(std::move(x11)), xtest_(std::move(xtest)) {}
    bool modifiersHeld() override { return xWindowInFront() && xtest_->modifiersHeld(); }
    bool sendPaste(PasteChord chord) override { return xWindowInFront() && xtest_->sendPaste(chord); }

private:
    bool xWindowInFront() { return x11_ && x11_->isAlive() && x11::activeWindow(*x11_) != 0; }
    std::shared_ptr<X11Connection> x11_;
    std::shared_ptr<ISyntheticKeyboard> xtest_;
};

// The first of several ways to type that can type now; none typing leaves the paste to the user.
class FirstThatTypes final : public ISyntheticKeyboard {
public:
    explicit FirstThatTypes(std::vector<std::shared_ptr<ISyntheticKeyboard>> keyboards) : keyboards_(std::move(keyboards)) {}
    bool modifiersHeld() override {
        for (const auto& keyboard : keyboards_) {
            if (keyboard->modifiersHeld()) return true;
        }
        return false;
    }
    bool sendPaste(PasteChord chord) override {
        for (const auto& keyboard : keyboards_) {
            if (keyboard->sendPaste(chord)) return true;
        }
        return false;
    }

private:
    std::vector<std::shared_ptr<ISyntheticKeyboard>> keyboards_;
};

}  // namespace

InsertionDesktop InsertionDesktop::open(EventLoop& loop, Options options) {
    InsertionDesktop desktop;
    desktop.x11 = options.connection ? options.connection : x11::openForInsertion(loop);
    if (!options.waylandSocket.empty() || isWaylandSession()) desktop.wayland = WaylandSession::open(loop, options.waylandSocket);

    std::shared_ptr<WaylandClipboard> waylandClipboard = WaylandClipboard::open(desktop.wayland);
    if (waylandClipboard) {
        desktop.clipboard = waylandClipboard;
    } else {
        desktop.x11Clipboard = X11Clipboard::open(loop, desktop.x11 != nullptr);
        desktop.clipboard = desktop.x11Clipboard;
    }
    desktop.accessibility = AtspiAccessibility::create(frontmostProcessOf(desktop.x11));
    auto xtest = std::make_shared<XTestSyntheticKeyboard>(desktop.x11);
    if (!desktop.wayland) {
        desktop.keyboard = xtest;
        desktop.pasteMethod = "XTest";
    } else if (auto virtualKeyboard = WaylandVirtualKeyboard::open(desktop.wayland)) {
        desktop.keyboard = virtualKeyboard;
        desktop.pasteMethod = "virtual keyboard";
    } else {
        // GNOME, KDE: the portal's keyboard once the user agreed; uinput for who may write it;
        // XTest reaches XWayland windows only.
        std::vector<std::shared_ptr<ISyntheticKeyboard>> keyboards;
        std::vector<std::string> names;
        keyboards.push_back(RemoteDesktopKeyboard::open({}, RemoteDesktopKeyboard::defaultTokenFile()));
        names.emplace_back("RemoteDesktop portal");
        if (::access("/dev/uinput", W_OK) == 0) {
            if (auto uinput = UinputKeyboard::open()) {
                keyboards.push_back(uinput);
                names.emplace_back("uinput");
            }
        }
        if (desktop.x11) {
            keyboards.push_back(std::make_shared<XWaylandWindowKeyboard>(desktop.x11, xtest));
            names.emplace_back("XTest for XWayland windows");
        }
        desktop.keyboard = std::make_shared<FirstThatTypes>(std::move(keyboards));
        for (const auto& name : names) desktop.pasteMethod += (desktop.pasteMethod.empty() ? "" : ", else ") + name;
    }
    if (desktop.wayland) {
        log::line(std::string("⌨️ Wayland: clipboard through ") + (waylandClipboard ? "data control" : "XWayland") +
                  ", paste keystroke through " + desktop.pasteMethod);
    }
    auto terminals = std::make_shared<FrontmostTerminalDetector>(options.frontmostApplications,
                                                                  std::make_shared<WindowClassTerminalDetector>(desktop.x11));
    desktop.textInjector = TextInjector::create(
        loop, {desktop.accessibility, desktop.clipboard, desktop.keyboard, terminals, options.pasteByHandNotice});
    desktop.diffTracker = DiffTracker::create(loop, desktop.textInjector);
    auto panels = options.suggestionPanels ? options.suggestionPanels : std::make_shared<LoggingSuggestionPanels>();
    desktop.autoDictionaryNotifier = AutoDictionaryNotifier::create(loop, panels);
    desktop.spellChecker = std::make_shared<HunspellSpellChecker>();
    return desktop;
}

void InsertionDesktop::install(PlatformBundle& platform) const {
    platform.textInjector = textInjector;
    platform.diffTracker = diffTracker;
    platform.autoDictionaryNotifier = autoDictionaryNotifier;
    platform.spellChecker = spellChecker;
}

}  // namespace parlune
