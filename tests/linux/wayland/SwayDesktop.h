#pragma once

// A Wayland desktop for one test process: sway headless (started as the unprivileged user `nobody`,
// since it refuses to run as root, in a runtime folder of its own), without XWayland, plus a
// private session bus with the accessibility bus. Once started, this process's environment points at
// them (WAYLAND_DISPLAY as an absolute socket path, no DISPLAY, DBUS_SESSION_BUS_ADDRESS,
// and a temporary HOME and XDG folders). Everything is stopped by process id at the end.

#include "fakes/ChildProcess.h"
#include "fakes/PrivateSessionBus.h"
#include "fakes/Process.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace parlune::testing {

class SwayDesktop {
public:
    // The desktop of this test process, started at the first call; none when it cannot start (the
    // reason is printed on standard error).
    static SwayDesktop* shared();
    ~SwayDesktop();

    const std::string& waylandDisplay() const { return socket_; }
    const std::string& home() const { return home_.path(); }

    // Starts a program on the desktop as a native Wayland client (GTK, Qt), with `environment` added.
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                        const std::map<std::string, std::string>& environment = {});
    // Runs a command-line client of the compositor (wl-paste, swaymsg; an absolute path) to its end, bounded.
    ProcessResult run(const std::vector<std::string>& argv);

private:
    SwayDesktop() = default;
    bool begin();

    TemporaryFolder home_;
    std::string runtime_;  // sway's runtime folder, owned by nobody
    std::string socket_;
    std::unique_ptr<PrivateSessionBus> bus_;
    std::unique_ptr<BackgroundProcess> accessibilityBus_;
    std::unique_ptr<BackgroundProcess> sway_;
};

}  // namespace parlune::testing
