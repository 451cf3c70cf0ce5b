#pragma once

// A Wayland desktop for one test process: sway headless (SwayHeadless) plus a private session bus
// with the accessibility bus. Once started, this process's environment points at them
// (WAYLAND_DISPLAY as an absolute socket path, DISPLAY at sway's XWayland when it has one, else none,
// SWAYSOCK, DBUS_SESSION_BUS_ADDRESS, XDG_SESSION_TYPE=wayland, and a temporary HOME and XDG folders).
// Everything is stopped by process id at the end.

#include "fakes/ChildProcess.h"
#include "fakes/PrivateSessionBus.h"
#include "fakes/Process.h"
#include "linux/wayland/SwayHeadless.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace parlune::testing {

class SwayDesktop {
public:
    // The desktop of this test process, started at the first call with `sway` (later calls get that
    // same desktop whatever they ask); none when it cannot start (the reason is printed on standard
    // error).
    static SwayDesktop* shared(const SwayHeadless::Options& sway = {});
    ~SwayDesktop();

    const std::string& waylandDisplay() const { return socket_; }
    const std::string& home() const { return home_.path(); }
    SwayHeadless& compositor() { return *sway_; }

    // Starts a program on the desktop as a native Wayland client (GTK, Qt), with `environment` added.
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                        const std::map<std::string, std::string>& environment = {});
    // Runs a command-line client of the compositor (wl-paste, swaymsg, wtype; an absolute path) to its end, bounded.
    ProcessResult run(const std::vector<std::string>& argv);

private:
    SwayDesktop() = default;
    bool begin(const SwayHeadless::Options& sway);

    TemporaryFolder home_;
    std::string socket_;
    std::unique_ptr<SwayHeadless> sway_;
    std::unique_ptr<PrivateSessionBus> bus_;
    std::unique_ptr<BackgroundProcess> accessibilityBus_;
};

}  // namespace parlune::testing
