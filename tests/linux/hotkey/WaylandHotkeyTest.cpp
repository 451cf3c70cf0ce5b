// Where the hotkey is watched from on Wayland, the compositor's key bindings handing edges to the
// running instance, and the bindings printed for each compositor.

#include "core/hotkey/KeyboardMonitor.h"
#include "fakes/FakeKeyboardEvents.h"
#include "fakes/PrivateUserFolders.h"
#include "fakes/Process.h"
#include "fakes/SessionHarness.h"
#include "linux/hotkey/CompositorBindings.h"
#include "linux/hotkey/LinuxKeyboard.h"
#include "linux/runtime/StdLoop.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

using namespace parlune;
using namespace parlune::testing;
using namespace std::chrono_literals;

namespace {

using Lines = std::vector<std::string>;
const RecordedHotkey rightControl{62, 0, "Right Control"};

// A listening socket where the instance's would be; answers each message with `reply` (or says
// nothing when it is empty) and keeps what it received.
class InstanceSocket {
public:
    InstanceSocket(const std::string& folder, std::string reply) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = folder + "/instance.socket";
        std::memcpy(address.sun_path, path.c_str(), path.size());
        listening_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 4) == 0;
        if (listening_) thread_ = std::thread([this] { serveOne(); });
    }
    ~InstanceSocket() {
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    bool listening() const { return listening_; }
    std::string received() {
        if (thread_.joinable()) thread_.join();
        return received_;
    }

private:
    void serveOne() {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        char buffer[256];
        while (received_.find('\n') == std::string::npos) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            received_.append(buffer, static_cast<std::size_t>(got));
        }
        if (!reply_.empty()) {
            (void)::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        } else {
            char rest = 0;
            (void)::recv(client, &rest, 1, 0);  // says nothing until the other side gives up
        }
        ::close(client);
    }

    int fd_ = -1;
    bool listening_ = false;
    std::string reply_;
    std::string received_;
    std::thread thread_;
};

}  // namespace

TEST(HotkeySource, TheChoiceFollowsTheSessionAndSaysWhatToDo) {
    struct Case {
        const char* name;
        HotkeySessionFacts facts;
        HotkeySource source;
        std::string line;
        std::string advice;
    };
    const std::string group = "no keyboard in /dev/input can be read — add yourself to the input group "
                              "(sudo usermod -aG input $USER) and log in again";
    const Case cases[] = {
        {"X11", {false, true, false, Compositor::other, false, ""}, HotkeySource::x11, "X11 key grabs and XInput2", ""},
        {"X11 without a display", {false, false, false, Compositor::other, false, ""}, HotkeySource::none,
         "none: no X11 display and no Wayland session", "start Parlune inside your desktop session"},
        {"KDE with the portal, evdev readable too", {true, true, true, Compositor::kde, true, ""}, HotkeySource::portal,
         "the GlobalShortcuts portal (KDE Plasma)", ""},
        {"sway without a portal", {true, true, false, Compositor::sway, true, ""}, HotkeySource::compositorBindings,
         "the key bindings of sway (parlune hotkey press/release)",
         "add the bindings that parlune hotkey setup prints to the sway configuration"},
        {"Hyprland with its portal", {true, true, true, Compositor::hyprland, false, ""}, HotkeySource::portal,
         "the GlobalShortcuts portal (Hyprland)", ""},
        {"GNOME before 48 in the input group", {true, true, false, Compositor::gnome, true, ""}, HotkeySource::evdev,
         "the keyboards in /dev/input (evdev)", ""},
        {"GNOME before 48, not in the input group", {true, true, false, Compositor::gnome, false, group},
         HotkeySource::xwayland, "XWayland only: the hotkey works while an XWayland window has the focus",
         "update to a desktop with the GlobalShortcuts portal (GNOME 48 or later, KDE Plasma), or " + group},
        {"another compositor, no XWayland, no evdev", {true, false, false, Compositor::other, false, group},
         HotkeySource::none, "none on this compositor", group},
    };
    for (const auto& c : cases) {
        const auto choice = chooseHotkeySource(c.facts);
        EXPECT_EQ(choice.source, c.source) << c.name;
        EXPECT_EQ(choice.line, c.line) << c.name;
        EXPECT_EQ(choice.advice, c.advice) << c.name;
    }
}

TEST(CompositorBindings, EdgesReachTheMonitorOnlyWhileItWatches) {
    fakes::CapturedLog log;
    StdLoop loop;
    auto bindings = std::make_shared<CompositorBindings>();
    EXPECT_FALSE(bindings->deliver(HotkeyEdge::press)) << "nothing watches yet";
    auto monitor = KeyboardMonitor::create(loop, bindings, std::make_shared<fakes::FakeAccessibilityTrust>());
    Lines reports;
    monitor->setOnKeyDown([&] { reports.push_back("down"); });
    monitor->setOnKeyUp([&] { reports.push_back("up"); });
    monitor->startMonitoring(rightControl);
    ASSERT_TRUE(monitor->isWatching());
    EXPECT_TRUE(monitor->takesHotkey()) << "the compositor keeps a bound key";
    for (const auto edge : {HotkeyEdge::press, HotkeyEdge::press, HotkeyEdge::release}) EXPECT_TRUE(bindings->deliver(edge));
    EXPECT_TRUE(loop.runUntil([&] { return reports.size() >= 2; }, 5s));
    EXPECT_EQ(reports, (Lines{"down", "up"}));

    // Starting again replaces the watch; the old one going does not silence the new one.
    monitor->startMonitoring(rightControl);
    EXPECT_TRUE(bindings->deliver(HotkeyEdge::press));
    monitor->stopMonitoring();
    EXPECT_FALSE(bindings->deliver(HotkeyEdge::release));
    EXPECT_TRUE(loop.runUntil([&] { return reports.size() >= 3; }, 5s));
    EXPECT_EQ(reports, (Lines{"down", "up", "down"}));
    EXPECT_TRUE(log.lines().empty());
}

TEST(CompositorBindings, AnEdgeIsHandedToTheInstanceSocketWithinItsBound) {
    TemporaryFolder folder;
    std::string line;
    EXPECT_EQ(handOverHotkeyEdge(folder.path(), HotkeyEdge::press, 2s, line), EdgeHandover::notRunning);
    EXPECT_EQ(line, "Parlune is not running: the hotkey press is not handed to anyone");
    {
        InstanceSocket instance(folder.path(), "ok\n");
        ASSERT_TRUE(instance.listening());
        line.clear();
        EXPECT_EQ(handOverHotkeyEdge(folder.path(), HotkeyEdge::release, 2s, line), EdgeHandover::delivered) << line;
        EXPECT_EQ(instance.received(), "{\"hotkey\":\"release\"}\n");
    }
    ::unlink((folder.path() + "/instance.socket").c_str());
    {
        InstanceSocket silent(folder.path(), "");
        ASSERT_TRUE(silent.listening());
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(handOverHotkeyEdge(folder.path(), HotkeyEdge::press, 300ms, line), EdgeHandover::failed);
        EXPECT_EQ(line, "Parlune did not confirm the hotkey press");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "bounded";
    }
}

TEST(CompositorBindings, TheCommandLineHandsEdgesOverAndPrintsTheBindingsOfTheCompositor) {
    PrivateUserFolders folders;
    const std::string runtime = folders.path() + "/runtime";
    std::filesystem::create_directories(runtime);
    auto environment = [&](std::map<std::string, std::string> more) {
        more["XDG_RUNTIME_DIR"] = runtime;
        return folders.environment(more);
    };
    const auto none = runProcess({PARLUNE_BINARY, "hotkey", "press"}, environment({}), 10s);
    EXPECT_EQ(none.exitCode, 0) << "a binding that fires with nothing running is no error";
    EXPECT_EQ(none.standardError, "parlune: Parlune is not running: the hotkey press is not handed to anyone\n");

    std::filesystem::create_directories(runtime + "/parlune");
    {
        InstanceSocket instance(runtime + "/parlune", "ok\n");
        const auto delivered = runProcess({PARLUNE_BINARY, "hotkey", "release"}, environment({}), 10s);
        EXPECT_EQ(delivered.exitCode, 0) << delivered.standardError;
        EXPECT_EQ(instance.received(), "{\"hotkey\":\"release\"}\n");
    }

    const auto sway = runProcess({PARLUNE_BINARY, "hotkey", "setup"}, environment({{"SWAYSOCK", "/nowhere"}}), 10s);
    EXPECT_EQ(sway.exitCode, 0) << sway.standardError;
    EXPECT_EQ(sway.standardOutput,
              "Hotkey \"Right Control\" on sway: add these lines to its configuration.\n"
              "# ~/.config/sway/config\n"
              "bindsym --no-repeat Control_R exec parlune hotkey press\n"
              "bindsym --release Control_R exec parlune hotkey release\n"
              "# then: swaymsg reload\n");
    const auto gnome = runProcess({PARLUNE_BINARY, "hotkey", "setup"}, environment({{"XDG_CURRENT_DESKTOP", "GNOME"}}), 10s);
    EXPECT_EQ(gnome.exitCode, 0);
    EXPECT_TRUE(gnome.standardOutput.starts_with("GNOME has no binding for a key's release: Parlune asks it for the "
                                                 "hotkey through the GlobalShortcuts portal"))
        << gnome.standardOutput;
}

TEST(CompositorBindings, BindingsForEachCompositor) {
    using namespace ModifierFlag;
    struct Case {
        Compositor compositor;
        std::uint16_t keyCode;
        std::uint64_t modifiers;
        std::string setup;
    };
    const Case cases[] = {
        {Compositor::hyprland, 62, 0,
         "# ~/.config/hypr/hyprland.conf\nbind = , Control_R, exec, parlune hotkey press\n"
         "bindr = , Control_R, exec, parlune hotkey release\n"},
        {Compositor::hyprland, 2, control | shift,
         "# ~/.config/hypr/hyprland.conf\nbind = CTRL SHIFT, d, exec, parlune hotkey press\n"
         "bindr = CTRL SHIFT, d, exec, parlune hotkey release\n"},
        {Compositor::river, 61, 0,
         "# ~/.config/river/init\nriverctl map normal None Alt_R spawn 'parlune hotkey press'\n"
         "riverctl map -release normal None Alt_R spawn 'parlune hotkey release'\n"},
        {Compositor::river, 96, command | option,
         "# ~/.config/river/init\nriverctl map normal Alt+Super F5 spawn 'parlune hotkey press'\n"
         "riverctl map -release normal Alt+Super F5 spawn 'parlune hotkey release'\n"},
        {Compositor::sway, 2, control | shift,
         "# ~/.config/sway/config\nbindsym --no-repeat Ctrl+Shift+d exec parlune hotkey press\n"
         "bindsym --release Ctrl+Shift+d exec parlune hotkey release\n# then: swaymsg reload\n"},
    };
    for (const auto& c : cases) {
        const auto key = bindingKeyName(c.keyCode, c.modifiers, c.compositor);
        EXPECT_EQ(bindingSetup(c.compositor, key, "parlune"), c.setup) << key;
    }
    EXPECT_EQ(bindingKeyName(63, 0, Compositor::sway), "") << "Fn never reaches the compositor";
    EXPECT_EQ(bindingKeyName(123, 0, Compositor::sway), "") << "a key without a name here";
    EXPECT_EQ(bindingKeyName(123, 0, Compositor::hyprland), ", code:113") << "Hyprland binds by key code";
}
