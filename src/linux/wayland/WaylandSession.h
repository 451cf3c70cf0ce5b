#pragma once

#include "core/runtime/EventLoop.h"
#include "linux/runtime/StdLoop.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwp_virtual_keyboard_manager_v1;

namespace parlune {

// One connection to the Wayland compositor, served by a thread of its own: the clipboard must be
// served while the main loop is busy. Everything that touches the connection runs on that thread
// (through run()); what the main loop must learn is posted back to it.
class WaylandSession {
public:
    static constexpr std::chrono::milliseconds connectLimit{3000};

    // What the compositor offers, read once at the connection.
    struct Globals {
        wl_display* display = nullptr;
        wl_registry* registry = nullptr;
        wl_seat* seat = nullptr;
        std::uint32_t seatVersion = 0;
        zwlr_data_control_manager_v1* dataControl = nullptr;
        zwp_virtual_keyboard_manager_v1* virtualKeyboards = nullptr;
    };

    // Connects to the compositor of $WAYLAND_DISPLAY (or `socket`); none when there is none.
    static std::shared_ptr<WaylandSession> open(EventLoop& main, const std::string& socket = {});
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    bool hasDataControl() const { return hasDataControl_; }
    bool hasVirtualKeyboard() const { return hasVirtualKeyboard_; }
    // False once the connection broke (the compositor went away, a protocol error).
    bool isAlive() const { return alive_.load(); }

    // Runs `job` on the connection's thread with its globals, then sends what it asked for.
    void run(std::function<void(Globals&)> job);
    // As run(), and waits (at most `limit`) until it ran; false when it did not run in time.
    bool runAndWait(std::function<void(Globals&)> job, std::chrono::milliseconds limit = connectLimit);
    // The connection thread's loop (for watches and timers of jobs), and the main loop.
    EventLoop& threadLoop() { return thread_; }
    EventLoop& mainLoop() { return main_; }

    // The globals; on the connection's thread only.
    Globals& globals() { return globals_; }

private:
    explicit WaylandSession(EventLoop& main) : main_(main) {}
    void serve();
    void broke(const char* what);

    EventLoop& main_;
    StdLoop thread_;
    std::thread worker_;
    Globals globals_;
    WatchHandle watch_;
    bool hasDataControl_ = false;
    bool hasVirtualKeyboard_ = false;
    std::atomic<bool> alive_{false};
};

}  // namespace parlune
