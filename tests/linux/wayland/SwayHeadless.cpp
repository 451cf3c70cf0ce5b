#include "SwayHeadless.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace parlune::testing {

SwayHeadless::SwayHeadless(const std::string& configuration, std::chrono::milliseconds startBound) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return;
    // The temporary folder is root's: nobody needs to pass through it to reach its runtime folder.
    ::chmod(folder_.path().c_str(), 0755);
    runtime_ = folder_.path() + "/runtime";
    std::filesystem::create_directories(runtime_);
    if (::chown(runtime_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 || ::chmod(runtime_.c_str(), 0700) != 0) {
        runtime_.clear();
        return;
    }
    const std::string config = folder_.path() + "/config";
    writeFile(config, "output HEADLESS-1 resolution 1280x800\n" + configuration + "\n");
    ::chmod(config.c_str(), 0644);
    sway_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "env", "-i",
                                 "PATH=/usr/bin:/bin", "HOME=" + runtime_, "XDG_RUNTIME_DIR=" + runtime_,
                                 "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "sway",
                                 "-c", config},
        std::map<std::string, std::string>{}, -1, folder_.path() + "/sway.log");
    const auto deadline = std::chrono::steady_clock::now() + startBound;
    while (std::chrono::steady_clock::now() < deadline && sway_->running()) {
        if (std::filesystem::exists(runtime_ + "/" + display_)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    sway_.reset();  // did not come up in time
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
