#include "linux/platform/DeploymentConfigFile.h"

#include "core/log/Log.h"
#include "linux/platform/PosixFiles.h"
#include "linux/platform/XdgPaths.h"

namespace parlune {
namespace {

// A deployment file holds a handful of addresses and keys.
constexpr std::size_t maxDeploymentBytes = 1024 * 1024;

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
            log::line("⚠️ Deployment configuration " + path.string() + " is unreadable (" + why +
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
            log::line("⚠️ Deployment configuration " + path.string() + ": unknown member \"" + name + "\" ignored");
        }
        return parsed.config;
    }
    return defaults;
}

}  // namespace parlune
