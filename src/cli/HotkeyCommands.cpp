// parlune hotkey, parlune hotkey record, parlune hotkey watch, parlune hotkey press/release/setup

#include "cli/Command.h"
#include "cli/HeadlessApp.h"
#include "core/hotkey/HotkeyRecorder.h"
#include "core/log/Log.h"
#include "linux/hotkey/LinuxKeyboard.h"
#include "linux/platform/HeadlessPlatform.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <iostream>
#include <optional>

namespace parlune::cli {
namespace {

// Ends the loop on Ctrl+C or SIGTERM; the signals are read on the loop from a signalfd.
class QuitOnSignal {
public:
    explicit QuitOnSignal(StdLoop& loop) {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        sigprocmask(SIG_BLOCK, &signals, nullptr);
        fd_ = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
        if (fd_ < 0) return;
        watch_ = loop.watchReadable(fd_, [this, &loop] {
            signalfd_siginfo info{};
            while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
            loop.quit();
        });
    }
    ~QuitOnSignal() {
        watch_.cancel();
        if (fd_ >= 0) ::close(fd_);
    }
    QuitOnSignal(const QuitOnSignal&) = delete;
    QuitOnSignal& operator=(const QuitOnSignal&) = delete;

private:
    int fd_ = -1;
    WatchHandle watch_;
};

int printHotkey() {
    HeadlessApp headless;
    std::cout << shown(headless.app->selectedHotkey()->displayName) << std::endl;
    return 0;
}

// The recorder's host on the command line: the application state runs with the real hotkey monitor,
// as in the application, and the recorded hotkey is stored through it.
int recordHotkey() {
    log::setStream(log::Stream::standardError);
    StdLoop loop;
    QuitOnSignal quitOnSignal(loop);
    const auto keyboard = LinuxKeyboard::open(loop);
    auto platform = makeHeadlessPlatform(loop);
    platform.keyboardMonitor = keyboard.makeMonitor(loop);
    auto app = AppState::create(platform);

    auto recorder = HotkeyRecorder::create(loop, keyboard.events);
    std::optional<RecordedHotkey> recorded;
    recorder->setOnRecord([&](const RecordedHotkey& hotkey) {
        recorded = hotkey;
        app->setSelectedHotkey(hotkey);
        loop.quit();
    });
    recorder->startRecordingTap();
    if (!recorder->isListening()) {
        if (keyboard.choice.source == HotkeySource::portal || keyboard.choice.source == HotkeySource::compositorBindings) {
            std::cerr << "parlune: cannot listen to the keyboard: " << keyboard.events->sourceName()
                      << " sees only the hotkey itself" << std::endl;
        } else {
            std::cerr << "parlune: cannot listen to the keyboard: an X11 display with XInput2 is needed" << std::endl;
        }
        return 1;
    }
    std::cerr << HotkeyRecorder::prompt << std::endl;
    loop.run();
    recorder->stopRecordingTap();
    if (!recorded) {
        std::cerr << "parlune: no hotkey recorded" << std::endl;
        return 1;
    }
    std::cout << recorded->displayName << std::endl;
    return 0;
}

int watchHotkey() {
    HeadlessApp headless;
    const RecordedHotkey hotkey = headless.app->selectedHotkey().get();
    QuitOnSignal quitOnSignal(headless.loop);
    const auto keyboard = LinuxKeyboard::open(headless.loop);
    auto monitor = keyboard.makeMonitor(headless.loop);
    monitor->setOnKeyDown([&] { std::cout << hotkey.displayName << " pressed" << std::endl; });
    monitor->setOnKeyUp([&] { std::cout << hotkey.displayName << " released" << std::endl; });
    monitor->setOnOtherKeyWhileHeld(
        [&] { std::cout << hotkey.displayName << " held with another key: a shortcut" << std::endl; });
    monitor->startMonitoring(hotkey);
    if (!monitor->isWatching() && monitor->fallbackMonitorCount() == 0) {
        std::cerr << "parlune: the hotkey \"" << hotkey.displayName << "\" cannot be watched here";
        if (!monitor->watchProblem().empty()) std::cerr << ": " << monitor->watchProblem();
        std::cerr << std::endl;
        return 1;
    }
    std::cerr << "Hotkey source: " << keyboard.choice.line << std::endl;
    std::cerr << "Watching \"" << hotkey.displayName << "\" ("
              << (!monitor->isWatching()            ? "observed only, other applications see it too"
                  : !monitor->takesHotkey()         ? "other applications see it too and keep its shortcuts"
                                                    : "kept from other applications")
              << ") — press Ctrl+C to stop" << std::endl;
    headless.loop.run();
    monitor->stopMonitoring();
    return 0;
}

// One edge from the compositor's key bindings, handed to the running instance. Nothing running is
// no error: the binding fires whether Parlune runs or not.
int handOverEdge(HotkeyEdge edge) {
    std::string line;
    switch (handOverHotkeyEdge(instanceFolder(), edge, std::chrono::seconds(2), line)) {
    case EdgeHandover::delivered:
        return 0;
    case EdgeHandover::notRunning:
        std::cerr << "parlune: " << line << std::endl;
        return 0;
    case EdgeHandover::failed:
        break;
    }
    std::cerr << "parlune: " << line << std::endl;
    return 1;
}

int printSetup() {
    HeadlessApp headless;
    const RecordedHotkey hotkey = headless.app->selectedHotkey().get();
    const Compositor compositor = currentCompositor();
    const bool binds = compositor == Compositor::sway || compositor == Compositor::hyprland || compositor == Compositor::river;
    if (binds) {
        const std::string key = bindingKeyName(hotkey.keyCode, hotkey.modifierFlags, compositor);
        if (key.empty()) {
            std::cerr << "parlune: the hotkey \"" << shown(hotkey.displayName) << "\" has no key name in the "
                      << compositorName(compositor) << " configuration — choose another one with: parlune hotkey record"
                      << std::endl;
            return 1;
        }
        std::cout << "Hotkey \"" << shown(hotkey.displayName) << "\" on " << compositorName(compositor)
                  << ": add these lines to its configuration.\n"
                  << bindingSetup(compositor, key, "parlune");
        return 0;
    }
    std::cout << bindingSetup(compositor, {}, "parlune");
    return 0;
}

int runHotkey(const std::vector<std::string>& args) {
    if (args.empty()) return printHotkey();
    if (args.size() == 1 && args[0] == "record") return recordHotkey();
    if (args.size() == 1 && args[0] == "watch") return watchHotkey();
    if (args.size() == 1 && args[0] == "press") return handOverEdge(HotkeyEdge::press);
    if (args.size() == 1 && args[0] == "release") return handOverEdge(HotkeyEdge::release);
    if (args.size() == 1 && args[0] == "setup") return printSetup();
    return usageError("hotkey takes no argument, record, watch, press, release or setup");
}

const bool registered = registerCommand(
    {"hotkey",
     "  hotkey                     print the hotkey that starts a dictation\n"
     "  hotkey record              wait for one key gesture (a modifier alone, or a key with modifiers) and make\n"
     "                             it the hotkey\n"
     "  hotkey watch               print a line at each press and release of the hotkey (and when a modifier\n"
     "                             hotkey is held with another key, a shortcut), until Ctrl+C\n"
     "  hotkey press|release       hand one press or release of the hotkey to the running Parlune (for the\n"
     "                             compositor's key bindings on Wayland)\n"
     "  hotkey setup               print the key bindings to add for this compositor\n",
     runHotkey});

}  // namespace
}  // namespace parlune::cli
