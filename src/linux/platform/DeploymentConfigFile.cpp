#include "linux/platform/DeploymentConfigFile.h"

#include "core/log/Log.h"
#include "linux/platform/PosixFiles.h"
#include "linux/platform/XdgPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace parlune {
namespace {

// A deployment file holds a handful of addresses and keys.
constexpr std::size_t maxDeploymentBytes = 1024 * 1024;

// A file that holds a key is for its owner's eyes only: one that others may read is reported, and
// made private when it is ours (in the user's own configuration folder).
void guardKeys(const std::filesystem::path& path, const DeploymentConfig& config) {
    if (config.gatewayAPIKey.empty() && config.transcriptionAPIKey.empty()) return;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || (info.st_mode & 077) == 0) return;
    const bool ours = info.st_uid == ::getuid() && path.parent_path().parent_path() == xdg::configHome();
    files::reportOpenToOthers("⚠️ Deployment configuration " + path.string() + " holds a key and is readable by others",
                              info.st_mode, ours, 0600, [&] { return ::chmod(path.c_str(), 0600); },
                              "; keep it at mode 0600");
}

}  // namespace

std::vector<std::filesystem::path> deploymentConfigCandidates() {
    std::vector<std::filesystem::path> candidates{xdg::configHome() / "parlune" / "deployment.json"};
    for (const auto& folder : xdg::configDirs()) candidates.push_back(folder / "parlune" / "deployment.json");
    return candidates;
}

DeploymentConfig loadDeploymentConfig() {
    const DeploymentConfig defaults = DeploymentConfig::compiledDefaults();
    for (const auto& path : deploymentConfigCandidates()) {
        auto unreadable = [&](const std::string& why) {
            log::lineOnce("⚠️ Deployment configuration " + path.string() + " is unreadable (" + why +
                     "), using the built-in defaults");
            return defaults;
        };
        std::string text;
        const files::ReadResult read = files::readFile(path, text, {maxDeploymentBytes, true});
        if (!read.exists()) continue;
        if (!read) return unreadable(read.problem);
        auto parsed = DeploymentConfig::parse(text, defaults);
        if (!parsed.error.empty()) return unreadable(parsed.error);
        for (const auto& name : parsed.unknownMembers) {
            log::lineOnce("⚠️ Deployment configuration " + path.string() + ": unknown member \"" + name + "\" ignored");
        }
        guardKeys(path, parsed.config);
        return parsed.config;
    }
    return defaults;
}

}  // namespace parlune
