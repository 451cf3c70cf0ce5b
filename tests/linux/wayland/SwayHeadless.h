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
    struct Options {
        // sway configuration lines after the headless output's.
        std::string configuration;
        // sway's XWayland, opened to this process's user (sway gives DISPLAY only to its own children,
        // and its X server refuses other users' clients); none when XWayland or xhost is not installed.
        bool xwayland = false;
        std::chrono::milliseconds startBound = std::chrono::seconds(20);
    };

    explicit SwayHeadless(Options options);
    explicit SwayHeadless(const std::string& configuration) : SwayHeadless(Options{configuration}) {}
    ~SwayHeadless();
    SwayHeadless(const SwayHeadless&) = delete;
    SwayHeadless& operator=(const SwayHeadless&) = delete;

    bool running() const;
    // Why the compositor is not running; empty when it is.
    const std::string& problem() const { return problem_; }
    // The compositor's XDG_RUNTIME_DIR, where its Wayland socket is.
    const std::string& runtimeFolder() const { return runtime_; }
    const std::string& waylandDisplay() const { return display_; }
    // The absolute path of the Wayland socket (a WAYLAND_DISPLAY that needs no XDG_RUNTIME_DIR).
    std::string waylandSocket() const { return runtime_ + "/" + display_; }
    // XWayland's display (":1"); empty without XWayland (not asked for, or not installed).
    const std::string& xDisplay() const { return xDisplay_; }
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
    std::string xDisplay_;
    std::string problem_;
    std::unique_ptr<BackgroundProcess> sway_;
};

}  // namespace parlune::testing
