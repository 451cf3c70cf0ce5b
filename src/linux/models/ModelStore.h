#pragma once

#include "core/speech/ModelCatalog.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlune {

// The speech models installed on this computer: one folder per model, named after it, under
// $XDG_DATA_HOME/parlune/models (default ~/.local/share/parlune/models). A model's folder only ever
// appears whole (it is renamed into place at the end of an install), so a folder holding every
// file its catalogue entry names is an installed model. Work in progress lies beside it in folders
// whose names start with a dot.
class ModelStore {
public:
    ModelStore(std::filesystem::path root, ModelCatalog catalog);

    static std::filesystem::path defaultRoot();

    const ModelCatalog& catalog() const { return catalog_; }
    const std::filesystem::path& root() const { return root_; }

    bool isInstalled(std::string_view name) const;
    // The installed model's family and the absolute paths of its files; nothing when the model is
    // not in the catalogue or not (wholly) installed.
    std::optional<SpeechModelLayout> installedLayout(std::string_view name) const;
    // The bytes the installed model's folder takes; 0 when it is not installed.
    std::uint64_t installedBytes(std::string_view name) const;

    // Removes an installed model. Empty on success, else why not (not installed, being downloaded,
    // a file that cannot be removed).
    std::string remove(std::string_view name) const;

    std::filesystem::path folder(std::string_view name) const { return root_ / std::string(name); }
    std::filesystem::path downloadFolder(std::string_view name) const { return root_ / ("." + std::string(name) + ".download"); }
    std::filesystem::path unpackFolder(std::string_view name) const { return root_ / ("." + std::string(name) + ".unpack"); }
    std::filesystem::path lockFile(std::string_view name) const { return root_ / ("." + std::string(name) + ".lock"); }

private:
    std::filesystem::path root_;
    ModelCatalog catalog_;
};

// An exclusive hold on one model's work (download, install, removal) across processes: flock(2) on
// its lock file, released when this object goes (or its process ends).
class ModelLock {
public:
    enum class State { held, busy, failed };
    ModelLock(const std::filesystem::path& file);
    ~ModelLock();
    ModelLock(const ModelLock&) = delete;
    ModelLock& operator=(const ModelLock&) = delete;

    State state() const { return state_; }
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    State state_ = State::failed;
    std::string error_;
};

}  // namespace parlune
