#include "linux/models/ModelStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace parlune {

namespace fs = std::filesystem;

ModelStore::ModelStore(fs::path root, ModelCatalog catalog) : root_(std::move(root)), catalog_(std::move(catalog)) {}

fs::path ModelStore::defaultRoot() {
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (data != nullptr && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home != nullptr ? home : "/tmp") / ".local/share";
    }
    return base / "parlune" / "models";
}

std::optional<SpeechModelLayout> ModelStore::installedLayout(std::string_view name) const {
    const CatalogModel* model = catalog_.find(name);
    if (model == nullptr) return std::nullopt;
    const fs::path folder = this->folder(name);
    std::error_code error;
    if (!fs::is_directory(folder, error)) return std::nullopt;
    SpeechModelLayout layout = model->files;
    layout.folder = folder.string();
    using Member = std::string SpeechModelLayout::*;
    for (const Member member : std::initializer_list<Member>{
             &SpeechModelLayout::tokens, &SpeechModelLayout::encoder, &SpeechModelLayout::decoder,
             &SpeechModelLayout::joiner, &SpeechModelLayout::preprocessor, &SpeechModelLayout::uncachedDecoder,
             &SpeechModelLayout::cachedDecoder}) {
        if ((layout.*member).empty()) continue;
        layout.*member = (folder / (layout.*member)).string();
    }
    for (const auto member : requiredFiles(model->family)) {
        if (!fs::is_regular_file(layout.*member, error)) return std::nullopt;
    }
    return layout;
}

bool ModelStore::isInstalled(std::string_view name) const { return installedLayout(name).has_value(); }

std::uint64_t ModelStore::installedBytes(std::string_view name) const {
    if (!isInstalled(name)) return 0;
    std::uint64_t bytes = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder(name), error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_regular_file(error)) bytes += it->file_size(error);
    }
    return bytes;
}

std::string ModelStore::remove(std::string_view name) const {
    if (catalog_.find(name) == nullptr) return "there is no model named \"" + std::string(name) + "\"";
    std::error_code error;
    if (!fs::exists(folder(name), error)) return std::string(name) + " is not installed";
    ModelLock lock(lockFile(name));
    if (lock.state() == ModelLock::State::busy) return std::string(name) + " is being downloaded right now";
    // Out of sight first, so that a removal cut short never leaves a model that looks installed.
    const fs::path doomed = root_ / ("." + std::string(name) + ".removing");
    fs::remove_all(doomed, error);
    fs::rename(folder(name), doomed, error);
    if (error) return "cannot remove " + folder(name).string() + ": " + error.message();
    fs::remove_all(doomed, error);
    if (error) return "cannot remove " + doomed.string() + ": " + error.message();
    fs::remove_all(downloadFolder(name), error);
    return {};
}

ModelLock::ModelLock(const fs::path& file) {
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error_ = "cannot open " + file.string() + ": " + std::strerror(errno);
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::held;
    } else if (errno == EWOULDBLOCK) {
        state_ = State::busy;
    } else {
        error_ = "cannot lock " + file.string() + ": " + std::strerror(errno);
    }
}

ModelLock::~ModelLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace parlune
