#include "linux/hotkey/CompositorBindings.h"

#include "core/values/KeyNames.h"
#include "core/values/Values.h"
#include "linux/hotkey/EdgeWatch.h"
#include "linux/hotkey/X11Keys.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace parlune {

struct CompositorBindings::Shared {
    std::function<void(HotkeyEdge)> edge;
    const void* owner = nullptr;  // the watch that set it
};

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

CompositorBindings::CompositorBindings() : shared_(std::make_shared<Shared>()) {}
CompositorBindings::~CompositorBindings() = default;

WatchOutcome CompositorBindings::watchHotkey(const HotkeyRequest& hotkey, HotkeyReceiver receiver) {
    WatchOutcome outcome;
    if (!canSee(hotkey.keyCode, hotkey.modifierFlags)) {
        outcome.reason = displayName(hotkey.keyCode, hotkey.modifierFlags, std::nullopt, std::nullopt) +
                         " cannot be bound by the compositor";
        return outcome;
    }
    shared_->edge = std::move(receiver.edge);
    outcome.watch = std::make_unique<EdgeWatch<CompositorBindings::Shared>>(shared_);
    return outcome;
}

bool CompositorBindings::canSee(std::uint16_t keyCode, std::uint64_t modifierFlags) const {
    return x11keys::xKeyCode(keyCode).has_value() && (modifierFlags & ModifierFlag::function) == 0;
}

bool CompositorBindings::deliver(HotkeyEdge edge) {
    auto callback = shared_->edge;  // the watcher may stop watching from inside
    if (!callback) return false;
    callback(edge);
    return true;
}

// ---- The compositor ------------------------------------------------------------------------------

Compositor currentCompositor() {
    if (!environment("SWAYSOCK").empty()) return Compositor::sway;
    if (!environment("HYPRLAND_INSTANCE_SIGNATURE").empty()) return Compositor::hyprland;
    const std::string desktop = lower(environment("XDG_CURRENT_DESKTOP"));
    if (desktop.find("sway") != std::string::npos) return Compositor::sway;
    if (desktop.find("hyprland") != std::string::npos) return Compositor::hyprland;
    if (desktop.find("river") != std::string::npos) return Compositor::river;
    if (desktop.find("gnome") != std::string::npos) return Compositor::gnome;
    if (desktop.find("kde") != std::string::npos) return Compositor::kde;
    return Compositor::other;
}

std::string compositorName(Compositor compositor) {
    switch (compositor) {
    case Compositor::sway:
        return "sway";
    case Compositor::hyprland:
        return "Hyprland";
    case Compositor::river:
        return "river";
    case Compositor::gnome:
        return "GNOME";
    case Compositor::kde:
        return "KDE Plasma";
    case Compositor::other:
        break;
    }
    return "this compositor";
}

std::string bindingKeyName(std::uint16_t keyCode, std::uint64_t modifierFlags, Compositor compositor) {
    const auto code = x11keys::xKeyCode(keyCode);
    if (!code || (modifierFlags & ModifierFlag::function) != 0) return {};
    std::string key = x11keys::xkbKeyName(keyCode);
    const bool hyprland = compositor == Compositor::hyprland;
    if (key.empty()) {
        if (!hyprland) return {};  // sway's and river's key names only
        key = "code:" + std::to_string(*code);
    }
    std::string modifiers;
    auto add = [&](std::uint64_t flag, const char* sway, const char* hypr) {
        if ((modifierFlags & flag) != 0) modifiers += hyprland ? std::string(hypr) + " " : std::string(sway) + "+";
    };
    add(ModifierFlag::control, "Ctrl", "CTRL");
    add(ModifierFlag::shift, "Shift", "SHIFT");
    add(ModifierFlag::option, "Mod1", "ALT");
    add(ModifierFlag::command, "Mod4", "SUPER");
    if (hyprland) {
        if (!modifiers.empty()) modifiers.pop_back();
        return modifiers + ", " + key;
    }
    return modifiers + key;
}

std::string bindingSetup(Compositor compositor, const std::string& keyName, const std::string& program) {
    const std::string press = program + " hotkey press";
    const std::string release = program + " hotkey release";
    switch (compositor) {
    case Compositor::sway:
        return "# ~/.config/sway/config\n"
               "bindsym --no-repeat " + keyName + " exec " + press + "\n"
               "bindsym --release " + keyName + " exec " + release + "\n"
               "# then: swaymsg reload\n";
    case Compositor::hyprland:
        return "# ~/.config/hypr/hyprland.conf\n"
               "bind = " + keyName + ", exec, " + press + "\n"
               "bindr = " + keyName + ", exec, " + release + "\n";
    case Compositor::river: {
        // river takes the modifiers apart from the key: "Control+Shift d".
        std::string modifiers = "None";
        std::string key = keyName;
        if (const auto plus = keyName.rfind('+'); plus != std::string::npos) {
            modifiers = keyName.substr(0, plus);
            key = keyName.substr(plus + 1);
            for (const auto& [from, to] : {std::pair<std::string, std::string>{"Ctrl", "Control"}, {"Mod1", "Alt"}, {"Mod4", "Super"}}) {
                if (const auto at = modifiers.find(from); at != std::string::npos) modifiers.replace(at, from.size(), to);
            }
        }
        return "# ~/.config/river/init\n"
               "riverctl map normal " + modifiers + " " + key + " spawn '" + press + "'\n"
               "riverctl map -release normal " + modifiers + " " + key + " spawn '" + release + "'\n";
    }
    case Compositor::gnome:
    case Compositor::kde:
        return compositorName(compositor) +
               " has no binding for a key's release: Parlune asks it for the hotkey through the GlobalShortcuts "
               "portal (GNOME 48 and later, KDE Plasma) — accept the shortcut when the desktop asks. Before GNOME "
               "48, add yourself to the input group (sudo usermod -aG input $USER) so that Parlune reads the "
               "keyboard itself.\n";
    case Compositor::other:
        break;
    }
    return "Bind the hotkey's press to \"" + press + "\" and its release to \"" + release +
           "\" in your compositor's configuration, or add yourself to the input group (sudo usermod -aG input "
           "$USER) so that Parlune reads the keyboard itself.\n";
}

// ---- Handing an edge over -------------------------------------------------------------------------

std::string instanceFolder() {
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime.front() == '/') return runtime + "/parlune";
    std::string temporary = environment("TMPDIR");
    if (temporary.empty()) temporary = "/tmp";
    while (temporary.size() > 1 && temporary.back() == '/') temporary.pop_back();
    return temporary + "/parlune-" + std::to_string(::getuid());
}

EdgeHandover handOverHotkeyEdge(const std::string& folder, HotkeyEdge edge, std::chrono::milliseconds bound,
                                std::string& line) {
    const char* word = edge == HotkeyEdge::press ? "press" : "release";
    const std::string path = folder + "/instance.socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        line = "the instance socket path is too long: " + path;
        return EdgeHandover::failed;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        line = std::string("no socket: ") + std::strerror(errno);
        return EdgeHandover::failed;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto wait = [&](short events) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd entry{fd, events, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
        }
    };
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == ENOENT || errno == ECONNREFUSED) {
            line = std::string("Parlune is not running: the hotkey ") + word + " is not handed to anyone";
            return EdgeHandover::notRunning;
        }
        if (errno != EINPROGRESS && errno != EAGAIN) {
            line = "cannot reach Parlune on " + path + ": " + std::strerror(errno);
            return EdgeHandover::failed;
        }
        if (!wait(POLLOUT)) {
            line = "Parlune did not answer on " + path;
            return EdgeHandover::failed;
        }
    }
    const std::string message = std::string("{\"hotkey\":\"") + word + "\"}\n";
    std::size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t written = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
        } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait(POLLOUT)) break;
        } else {
            break;
        }
    }
    std::string reply;
    while (sent == message.size() && reply.find('\n') == std::string::npos && wait(POLLIN)) {
        char buffer[64];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            reply.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
    }
    if (reply.rfind("ok\n", 0) == 0) return EdgeHandover::delivered;
    line = "Parlune did not confirm the hotkey " + std::string(word);
    return EdgeHandover::failed;
}

}  // namespace parlune
