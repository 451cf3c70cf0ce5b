#include "linux/wayland/SwayHeadless.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace parlune::testing {

SwayHeadless::SwayHeadless(Options options) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
        problem_ = "there is no user nobody to run the compositor as";
        return;
    }
    // The temporary folder is root's: nobody needs to pass through it to reach its runtime folder.
    ::chmod(folder_.path().c_str(), 0755);
    runtime_ = folder_.path() + "/runtime";
    std::filesystem::create_directories(runtime_);
    if (::chown(runtime_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 || ::chmod(runtime_.c_str(), 0700) != 0) {
        problem_ = "the compositor's runtime folder cannot be handed to nobody";
        return;
    }
    // Without the X server (package xwayland) or xhost (x11-xserver-utils) the compositor runs without
    // XWayland; xDisplay() then stays empty.
    if (options.xwayland && (!std::filesystem::exists("/usr/bin/Xwayland") || !std::filesystem::exists("/usr/bin/xhost"))) {
        options.xwayland = false;
    }
    // sway's XWayland tells its display only to the programs sway starts: one of them writes it down.
    const std::string displayFile = runtime_ + "/x-display";
    const std::string xwayland = options.xwayland ? "xwayland enable\nexec sh -c 'xhost +si:localuser:root >/dev/null; echo \"$DISPLAY\" > " +
                                                        displayFile + ".part && mv " + displayFile + ".part " + displayFile + "'\n"
                                                  : "xwayland disable\n";
    const std::string config = folder_.path() + "/config";
    writeFile(config, "output HEADLESS-1 resolution 1280x800\n" + xwayland + options.configuration + "\n");
    ::chmod(config.c_str(), 0644);
    sway_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "env", "-i",
                                 "PATH=/usr/bin:/bin", "HOME=" + runtime_, "XDG_RUNTIME_DIR=" + runtime_,
                                 "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "sway",
                                 "-c", config},
        std::map<std::string, std::string>{}, -1, folder_.path() + "/sway.log");
    const auto deadline = std::chrono::steady_clock::now() + options.startBound;
    auto ready = [&] {
        if (!std::filesystem::exists(waylandSocket()) || ipcSocket().empty()) return false;
        if (!options.xwayland) return true;
        std::string display = readFile(displayFile);
        while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) display.pop_back();
        xDisplay_ = display;
        return !xDisplay_.empty();
    };
    while (std::chrono::steady_clock::now() < deadline && sway_->running()) {
        if (ready()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    problem_ = std::string(sway_->running() ? "sway did not come up within the bound" : "sway ended") +
               (options.xwayland ? " (with XWayland)" : "") + ": " + log();
    sway_.reset();
    xDisplay_.clear();
}

SwayHeadless::~SwayHeadless() { sway_.reset(); }

bool SwayHeadless::running() const { return sway_ && sway_->running(); }

std::string SwayHeadless::ipcSocket() const {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(runtime_, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("sway-ipc.") && name.ends_with(".sock")) return entry.path().string();
    }
    return {};
}

std::map<std::string, std::string> SwayHeadless::clientEnvironment() const {
    return {{"XDG_RUNTIME_DIR", runtime_}, {"WAYLAND_DISPLAY", display_}, {"SWAYSOCK", ipcSocket()}};
}

std::string SwayHeadless::log() const { return readFile(folder_.path() + "/sway.log"); }

}  // namespace parlune::testing
