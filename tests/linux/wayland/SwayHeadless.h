#pragma once

// Debian's sway on its headless backend, for tests that need a real Wayland compositor. sway refuses
// to run as root, so it runs as `nobody` with a runtime folder of its own (mode 0700, owned by
// nobody); this process, as root, can still connect to its socket. Started on construction with the
// configuration lines given, stopped by its PID on destruction.

#include "fakes/Process.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace parlune::testing {

class SwayHeadless {
public:
    // `configuration`: sway configuration lines after the headless output's.
    explicit SwayHeadless(const std::string& configuration, std::chrono::milliseconds startBound = std::chrono::seconds(20));
    ~SwayHeadless();
    SwayHeadless(const SwayHeadless&) = delete;
    SwayHeadless& operator=(const SwayHeadless&) = delete;

    bool running() const;
    // The compositor's XDG_RUNTIME_DIR, where its Wayland socket is.
    const std::string& runtimeFolder() const { return runtime_; }
    const std::string& waylandDisplay() const { return display_; }
    // The compositor's IPC socket (what sway gives its own children as SWAYSOCK); empty if none.
    std::string ipcSocket() const;
    // XDG_RUNTIME_DIR, WAYLAND_DISPLAY and SWAYSOCK for a client of the compositor.
    std::map<std::string, std::string> clientEnvironment() const;
    // What sway wrote on its standard output and error so far.
    std::string log() const;

private:
    TemporaryFolder folder_;
    std::string runtime_;
    std::string display_ = "wayland-1";
    std::unique_ptr<BackgroundProcess> sway_;
};

}  // namespace parlune::testing
