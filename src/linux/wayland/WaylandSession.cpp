#include "linux/wayland/WaylandSession.h"

#include "core/log/Log.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>

namespace parlune {
namespace {

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto& globals = *static_cast<WaylandSession::Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals.seat == nullptr) {
        globals.seatVersion = std::min<std::uint32_t>(version, 1);
        globals.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, globals.seatVersion));
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && globals.dataControl == nullptr) {
        globals.dataControl = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0 &&
               globals.virtualKeyboards == nullptr) {
        globals.virtualKeyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}

void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

}  // namespace

std::shared_ptr<WaylandSession> WaylandSession::open(EventLoop& main, const std::string& socket) {
    wl_display* display = wl_display_connect(socket.empty() ? nullptr : socket.c_str());
    if (display == nullptr) return nullptr;
    std::shared_ptr<WaylandSession> session(new WaylandSession(main));
    auto& globals = session->globals_;
    globals.display = display;
    globals.registry = wl_display_get_registry(display);
    wl_registry_add_listener(globals.registry, &registryListener, &globals);
    if (wl_display_roundtrip(display) < 0) {
        log::line("⚠️ Wayland: the compositor did not answer");
        wl_display_disconnect(display);
        globals = {};
        return nullptr;
    }
    session->hasDataControl_ = globals.dataControl != nullptr && globals.seat != nullptr;
    session->hasVirtualKeyboard_ = globals.virtualKeyboards != nullptr && globals.seat != nullptr;
    session->alive_ = true;
    // From here on only the thread touches the connection.
    session->worker_ = std::thread([raw = session.get()] { raw->serve(); });
    return session;
}

void WaylandSession::serve() {
    watch_ = thread_.watchReadable(wl_display_get_fd(globals_.display), [this] {
        if (wl_display_dispatch(globals_.display) < 0) broke("the connection to the compositor broke");
    });
    thread_.run();
    watch_.cancel();
}

void WaylandSession::broke(const char* what) {
    if (!alive_.exchange(false)) return;
    const int code = wl_display_get_error(globals_.display);
    log::line(std::string("⚠️ Wayland: ") + what + (code != 0 ? " (" + std::string(std::strerror(code)) + ")" : std::string()));
    watch_.cancel();
}

void WaylandSession::run(std::function<void(Globals&)> job) {
    thread_.post([this, job = std::move(job)] {
        if (!alive_) return;
        job(globals_);
        if (wl_display_dispatch_pending(globals_.display) < 0 || wl_display_flush(globals_.display) < 0) {
            broke("a request could not be sent");
        }
    });
}

bool WaylandSession::runAndWait(std::function<void(Globals&)> job, std::chrono::milliseconds limit) {
    if (!alive_) return false;
    auto ran = std::make_shared<std::promise<void>>();
    auto future = ran->get_future();
    run([job = std::move(job), ran](Globals& globals) {
        job(globals);
        ran->set_value();
    });
    return future.wait_for(limit) == std::future_status::ready;
}

WaylandSession::~WaylandSession() {
    if (worker_.joinable()) {
        thread_.quit();
        worker_.join();
    }
    if (globals_.display != nullptr) {
        if (globals_.dataControl != nullptr) zwlr_data_control_manager_v1_destroy(globals_.dataControl);
        if (globals_.virtualKeyboards != nullptr) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(globals_.virtualKeyboards));
        if (globals_.seat != nullptr) wl_seat_destroy(globals_.seat);
        wl_registry_destroy(globals_.registry);
        wl_display_flush(globals_.display);
        wl_display_disconnect(globals_.display);
    }
}

}  // namespace parlune
