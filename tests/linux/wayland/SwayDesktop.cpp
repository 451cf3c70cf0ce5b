#include "linux/wayland/SwayDesktop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

namespace parlune::testing {
namespace {

namespace fs = std::filesystem;

}  // namespace

SwayDesktop* SwayDesktop::shared(const SwayHeadless::Options& sway) {
    static std::unique_ptr<SwayDesktop> desktop = [&] {
        std::unique_ptr<SwayDesktop> started(new SwayDesktop());
        if (!started->begin(sway)) started.reset();
        return started;
    }();
    return desktop.get();
}

SwayDesktop::~SwayDesktop() {
    sway_.reset();
    accessibilityBus_.reset();
    bus_.reset();
}

bool SwayDesktop::begin(const SwayHeadless::Options& sway) {
    const fs::path home = home_.path();
    enterPrivateHome(home);
    fs::create_directories(home / "data/applications");
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "HYPRLAND_INSTANCE_SIGNATURE", "XDG_CURRENT_DESKTOP",
                             "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "QT_QPA_PLATFORM", "GDK_BACKEND"}) {
        ::unsetenv(name);
    }

    sway_ = std::make_unique<SwayHeadless>(sway);
    if (!sway_->running()) {
        std::cerr << "sway: " << sway_->problem() << "\n";
        return false;
    }
    socket_ = sway_->waylandSocket();
    ::setenv("WAYLAND_DISPLAY", socket_.c_str(), 1);
    if (!sway_->xDisplay().empty()) ::setenv("DISPLAY", sway_->xDisplay().c_str(), 1);
    // What sway gives the programs of its session, by which they know the compositor.
    ::setenv("SWAYSOCK", sway_->ipcSocket().c_str(), 1);

    bus_ = std::make_unique<PrivateSessionBus>();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    accessibilityBus_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
    const bool accessibility = waitForBusName("org.a11y.Bus", std::chrono::seconds(10));
    if (!accessibility) std::cerr << "sway: the accessibility bus did not start\n";
    return accessibility;
}

std::unique_ptr<ChildProcess> SwayDesktop::start(const std::vector<std::string>& argv,
                                                 const std::map<std::string, std::string>& environment) {
    std::map<std::string, std::string> all{{"GDK_BACKEND", "wayland"}, {"QT_QPA_PLATFORM", "wayland"}};
    for (const auto& [name, value] : environment) all[name] = value;
    return std::make_unique<ChildProcess>(argv, all);
}

ProcessResult SwayDesktop::run(const std::vector<std::string>& argv) { return runProcess(argv, {}, std::chrono::seconds(10)); }

}  // namespace parlune::testing
