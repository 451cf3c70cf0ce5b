#include "fakes/PrivateUserFolders.h"

#include <fstream>

namespace parlune::testing {

namespace fs = std::filesystem;

std::map<std::string, std::string> PrivateUserFolders::environment(std::map<std::string, std::string> more) const {
    more.insert({{"XDG_CONFIG_HOME", path() + "/config"},
                 {"XDG_CONFIG_DIRS", path() + "/site"},
                 {"XDG_DATA_HOME", path() + "/data"},
                 {"XDG_STATE_HOME", path() + "/state"},
                 {"XDG_CACHE_HOME", path() + "/cache"}});
    return more;
}

ProcessResult PrivateUserFolders::run(std::vector<std::string> arguments, const std::map<std::string, std::string>& more,
                                      std::chrono::milliseconds timeout) const {
    arguments.insert(arguments.begin(), binary_);
    return runProcess(arguments, environment(more), timeout);
}

fs::path PrivateUserFolders::settingsFile() const { return fs::path(path()) / "config/parlune/settings.json"; }

fs::path PrivateUserFolders::dataFolder() const { return fs::path(path()) / "data/parlune"; }

void PrivateUserFolders::writeDeployment(const std::string& folder, const nlohmann::json& members) const {
    // At mode 0600, as a file that may hold a key is to be kept.
    const auto file = writeFile(fs::path(path()) / folder / "parlune/deployment.json", members.dump());
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

}  // namespace parlune::testing
