#include "linux/settings/FileSettingsStore.h"

#include "core/json/ParseJson.h"
#include "core/log/Log.h"
#include "linux/platform/PosixFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parlune {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using files::Descriptor;
using files::makeFolders;
using files::syncFolder;
using files::writeAll;

// How long a write waits for another process to release the lock before giving up on saving.
constexpr auto lockPatience = std::chrono::seconds(3);
constexpr auto lockPollInterval = std::chrono::milliseconds(2);
// How many "-n" suffixes to try when moving an unreadable file aside.
constexpr int maxAsideAttempts = 1000;
// How many numbers out of range one file may hold before it counts as unreadable whole.
constexpr int maxUnusableNumbers = 32;
// Stands in for a number out of range while the rest of the file is read.
constexpr std::string_view unusableNumberText = "\"\\u0000number out of range\"";
const std::string unusableNumber = std::string(1, '\0') + "number out of range";

bool holdsUnusableNumber(const json& value) {
    if (value.is_string()) return value.get_ref<const std::string&>() == unusableNumber;
    if (value.is_array() || value.is_object()) {
        for (const auto& member : value) {
            if (holdsUnusableNumber(member)) return true;
        }
    }
    return false;
}

// The settings object in `text`. Numbers out of range (which no double holds) do not make the
// whole file unreadable: the keys holding them are left out and named in `leftOut`.
std::optional<json> parseSettings(std::string text, std::string& problem, std::vector<std::string>& leftOut) {
    std::vector<std::string> numbers;
    for (int attempt = 0; attempt <= maxUnusableNumbers; ++attempt) {
        JsonParseProblem found;
        auto parsed = parseJson(text, &found);
        if (!parsed) {
            if (found.kind != JsonParseProblem::Kind::numberOutOfRange) {
                problem = found.message;
                return std::nullopt;
            }
            numbers.push_back(text.substr(found.offset, found.length));
            text.replace(found.offset, found.length, unusableNumberText);
            continue;
        }
        if (!parsed->is_object()) {
            problem = std::string("the top level is ") + parsed->type_name() + ", not an object";
            return std::nullopt;
        }
        if (numbers.empty()) return parsed;
        for (auto member = parsed->begin(); member != parsed->end();) {
            if (holdsUnusableNumber(member.value())) {
                leftOut.push_back(member.key());
                member = parsed->erase(member);
            } else {
                ++member;
            }
        }
        std::string list;
        for (const auto& number : numbers) list += (list.empty() ? "" : ", ") + number;
        problem = "a number out of range (" + list + ")";
        return parsed;
    }
    problem = "more than " + std::to_string(maxUnusableNumbers) + " numbers out of range";
    return std::nullopt;
}

// Where a write must go: the file itself, or, when it is a symbolic link, the file the link
// leads to (so a settings file kept in another folder stays there). errno on failure.
int writeTarget(const fs::path& path, fs::path& target) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode)) return 0;
        std::vector<char> buffer(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4095) + 1);
        const ssize_t length = ::readlink(target.c_str(), buffer.data(), buffer.size());
        if (length < 0) return errno;
        if (static_cast<std::size_t>(length) >= buffer.size()) return ENAMETOOLONG;
        const fs::path next(std::string(buffer.data(), static_cast<std::size_t>(length)));
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return ELOOP;
}

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

// Moves `from` to `to` unless `to` exists. errno, EEXIST when `to` is taken.
int renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // The file system cannot rename without replacing: a hard link cannot replace either.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

std::string timestamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return std::string(text, length);
}

fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return found->pw_dir;
    }
    return "/";
}

fs::path siblingPath(const fs::path& file, std::string_view suffix) {
    fs::path sibling = file;
    sibling += std::string(suffix);
    return sibling;
}

}  // namespace

// An exclusive flock on the sibling lock file, held for the lifetime of the object.
class FileSettingsStore::FileLock {
public:
    explicit FileLock(const fs::path& settingsPath) {
        const fs::path lockPath = siblingPath(settingsPath, ".lock");
        fd_.reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600));
        int error = fd_ ? 0 : errno;
        if (!fd_ && (error == EACCES || error == EROFS)) {
            // flock works on a descriptor opened for reading only.
            fd_.reset(::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
            // A lock file that is not there either: the folder's own refusal is the one to report.
            if (!fd_ && errno != ENOENT) error = errno;
        }
        if (!fd_) {
            error_ = "could not open the lock file " + lockPath.string() + ": " + errorText(error);
            if (error == EACCES || error == EROFS) error_ += " (the folder is read-only)";
            return;
        }
        const auto giveUp = std::chrono::steady_clock::now() + lockPatience;
        for (;;) {
            if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return;
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                error_ = "could not lock " + lockPath.string() + ": " + errorText(errno);
                break;
            }
            if (std::chrono::steady_clock::now() >= giveUp) {
                error_ = "another process kept " + lockPath.string() + " locked";
                break;
            }
            std::this_thread::sleep_for(lockPollInterval);
        }
        fd_.close();
    }

    bool held() const { return static_cast<bool>(fd_); }
    const std::string& error() const { return error_; }

private:
    // Closing the descriptor releases the lock.
    Descriptor fd_;
    std::string error_;
};

FileSettingsStore::FileSettingsStore(fs::path path)
    : FileSettingsStore(std::move(path), [] { return std::chrono::system_clock::now(); }) {}

FileSettingsStore::FileSettingsStore(fs::path path, Clock now) : path_(std::move(path)), now_(std::move(now)) {
    std::lock_guard lock(mutex_);
    refresh(Refresh::ifChanged, false);
}

FileSettingsStore::FileSettingsStore(fs::path path, Access access)
    : path_(std::move(path)), now_([] { return std::chrono::system_clock::now(); }), access_(access) {
    std::lock_guard lock(mutex_);
    refresh(Refresh::ifChanged, false);
}

fs::path FileSettingsStore::defaultPath() {
    fs::path base;
    // Relative values are invalid and must be ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        base = homeFolder() / ".config";
    }
    return base / "parlune" / "settings.json";
}

std::optional<json> FileSettingsStore::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    refresh(Refresh::ifChanged, false);
    if (const auto change = pending_.find(key); change != pending_.end()) return change->second;
    const auto found = disk_.find(key);
    if (found == disk_.end()) return std::nullopt;
    return *found;
}

json FileSettingsStore::snapshot() const {
    std::lock_guard lock(mutex_);
    refresh(Refresh::ifChanged, false);
    return merged();
}

void FileSettingsStore::setValue(std::string_view key, json value) {
    std::lock_guard lock(mutex_);
    pending_.insert_or_assign(std::string(key), std::move(value));
    persist(key);
}

SettingsStore::UpdateResult FileSettingsStore::update(std::string_view key, const Change& change) {
    std::lock_guard lock(mutex_);
    const auto current = [&]() -> std::optional<json> {
        if (const auto found = pending_.find(key); found != pending_.end()) return found->second;
        const auto found = disk_.find(key);
        if (found == disk_.end()) return std::nullopt;
        return *found;
    };
    // The change made to what this process last saw, and kept in memory only.
    const auto keptInMemory = [&]() -> UpdateResult {
        refresh(Refresh::ifChanged, false);
        auto next = change(current());
        pending_.insert_or_assign(std::string(key), next);
        return {std::move(next), false};
    };
    if (access_ == Access::readOnly) return keptInMemory();
    const auto notSaved = [&](const std::string& reason) { return reportNotSaved(key, reason); };
    try {
        const fs::path folder = path_.parent_path();
        if (const int error = makeFolders(folder); error != 0) {
            auto kept = keptInMemory();
            notSaved("could not create the folder " + folder.string() + ": " + errorText(error));
            return kept;
        }
        FileLock fileLock(path_);
        // Without the lock the change is made to what this process last saw.
        refresh(fileLock.held() ? Refresh::always : Refresh::ifChanged, fileLock.held());
        const auto stored = current();
        auto next = change(stored);
        if (next == stored) return {std::move(next), pending_.empty()};
        pending_.insert_or_assign(std::string(key), next);
        if (!fileLock.held()) {
            notSaved(fileLock.error());
            return {std::move(next), false};
        }
        const bool saved = writeLocked(key);
        return {std::move(next), saved};
    } catch (const std::exception& error) {
        notSaved(error.what());
        return {current(), false};
    }
}

void FileSettingsStore::setAside(std::string_view key, const std::string& problem) {
    std::lock_guard lock(mutex_);
    if (original_.empty() && !diskText_.empty()) original_ = diskText_;
    log::line("⚠️ Setting \"" + std::string(key) + "\" in " + path_.string() + ": " + problem +
              "; the file as it is now will be kept beside it before it is next written");
}

bool FileSettingsStore::changedElsewhere() const {
    std::lock_guard lock(mutex_);
    const Signature before = seen_;
    const json valuesBefore = disk_;
    refresh(Refresh::ifChanged, false);
    return seen_ != before && disk_ != valuesBefore;
}

Subscription FileSettingsStore::watchChanges(EventLoop& loop, std::function<void()> changed) {
    auto fd = std::make_shared<Descriptor>(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!*fd) {
        log::line("⚠️ Settings file " + path_.string() + " cannot be watched (" + errorText(errno) +
                  "); changes made by other programs show after a restart");
        return {};
    }
    constexpr std::uint32_t events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE;
    std::vector<fs::path> folders{path_.parent_path()};
    fs::path target;
    if (writeTarget(path_, target) == 0 && target.parent_path() != path_.parent_path()) folders.push_back(target.parent_path());
    for (const auto& folder : folders) ::inotify_add_watch(fd->get(), folder.c_str(), events);
    auto watch = std::make_shared<WatchHandle>();
    *watch = loop.watchReadable(fd->get(), [this, fd, changed = std::move(changed)] {
        alignas(inotify_event) char buffer[4096];
        while (::read(fd->get(), buffer, sizeof buffer) > 0) {
        }
        if (changedElsewhere()) changed();
    });
    // Dropping the subscription stops the watch, then closes the descriptor.
    return Subscription(std::shared_ptr<void>(watch.get(), [watch, fd](void*) {
        watch->cancel();
        fd->close();
    }));
}

void FileSettingsStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    pending_.insert_or_assign(std::string(key), std::nullopt);
    persist(key);
}

json FileSettingsStore::merged() const {
    json values = disk_;
    for (const auto& [key, change] : pending_) {
        if (change) {
            values[key] = *change;
        } else {
            values.erase(key);
        }
    }
    return values;
}

void FileSettingsStore::refresh(Refresh when, bool locked) const {
    try {
        const Signature current = statSignature();
        // An untouchable file is only looked at again once it changes, so its warning is logged once.
        if (loaded_ && current == seen_ && (when == Refresh::ifChanged || untouchable_)) return;
        load(current, locked);
        loaded_ = true;
    } catch (const std::exception& error) {
        log::line("⚠️ Settings file " + path_.string() + " could not be read (" + error.what() +
                  "); running on the settings kept in memory");
        loaded_ = true;
    }
}

FileSettingsStore::Signature FileSettingsStore::statSignature() const {
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) {
        Signature missing;
        if (errno != ENOENT && errno != ENOTDIR) missing.error = errno;
        return missing;
    }
    return signatureOf(&info);
}

FileSettingsStore::Signature FileSettingsStore::signatureOf(const void* statResult) {
    const auto& info = *static_cast<const struct stat*>(statResult);
    Signature signature;
    signature.exists = true;
    signature.device = info.st_dev;
    signature.inode = info.st_ino;
    signature.size = info.st_size;
    signature.modifiedNs = std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
    return signature;
}

void FileSettingsStore::load(const Signature& current, bool locked) const {
    const auto leaveAlone = [&](const std::string& reason, const Signature& signature) {
        untouchable_ = true;
        seen_ = signature;
        log::line("⚠️ Settings file " + path_.string() + " could not be opened (" + reason +
                  "); running on the settings kept in memory and leaving the file as it is");
    };

    if (!current.exists) {
        if (current.error != 0) return leaveAlone(errorText(current.error), current);
        disk_ = json::object();
        untouchable_ = false;
        seen_ = current;
        return;
    }

    std::string contents;
    const files::ReadResult read = files::readFile(path_, contents, {maxFileBytes, true});
    const Signature opened = read.info.st_ino != 0 ? signatureOf(&read.info) : current;
    std::string problem;
    if (!read) {
        // Replaced or removed since the stat: look again.
        if (read.error == ENOENT) return load(statSignature(), locked);
        // Too large to be ours: moved aside like any other unreadable file, without reading it.
        if (read.error != EFBIG) return leaveAlone(read.problem, opened);
        problem = "the file is " + read.problem;
    } else if (contents.empty()) {
        problem = "the file is empty";
    } else {
        std::vector<std::string> leftOut;
        if (auto parsed = parseSettings(contents, problem, leftOut)) {
            if (!leftOut.empty() && opened != seen_) {
                for (const auto& key : leftOut) {
                    log::line("⚠️ Setting \"" + key + "\" in " + path_.string() + " could not be used (" + problem +
                              "); left it out and kept the other settings; the file as it is now will be kept beside "
                              "it before it is next written");
                }
            }
            // Reading the same version again keeps what setAside asked to keep of it.
            const bool sameVersion = loaded_ && opened == seen_;
            disk_ = std::move(*parsed);
            untouchable_ = false;
            seen_ = opened;
            diskText_ = std::move(contents);
            if (!leftOut.empty()) {
                original_ = diskText_;
            } else if (!sameVersion) {
                original_.clear();
            }
            return;
        }
    }

    if (!locked) {
        // Move it aside only under the lock, after reading it again: another process may have just
        // replaced it with a good file.
        FileLock lock(path_);
        if (lock.held()) return load(statSignature(), true);
        problem += "; " + lock.error();
        untouchable_ = true;
        seen_ = opened;
        log::line("⚠️ Settings file " + path_.string() + " could not be read (" + problem +
                  ") and could not be moved aside; running on the settings kept in memory and leaving the file as it is");
        return;
    }
    setAside(problem, opened);
}

void FileSettingsStore::setAside(const std::string& problem, const Signature& unreadable) const {
    const std::string stem = siblingPath(path_, ".unreadable-" + timestamp(now_())).string();
    int error = EEXIST;
    fs::path aside;
    for (int attempt = 1; attempt <= maxAsideAttempts && error == EEXIST; ++attempt) {
        aside = attempt == 1 ? fs::path(stem) : fs::path(stem + "-" + std::to_string(attempt));
        error = renameNoReplace(path_, aside);
    }
    if (error != 0) {
        untouchable_ = true;
        seen_ = unreadable;
        log::line("⚠️ Settings file " + path_.string() + " could not be read (" + problem +
                  ") and could not be moved aside (" + errorText(error) +
                  "); running on the settings kept in memory and leaving the file as it is");
        return;
    }
    syncFolder(path_.parent_path());
    disk_ = json::object();
    diskText_.clear();
    original_.clear();
    untouchable_ = false;
    seen_ = statSignature();
    log::line("⚠️ Settings file " + path_.string() + " could not be read (" + problem + "); moved it to " +
              aside.string() + " and starting from defaults");
}

bool FileSettingsStore::reportNotSaved(std::string_view key, const std::string& reason) const {
    log::line("⚠️ Setting \"" + std::string(key) + "\" could not be saved to " + path_.string() + " (" + reason +
              "); keeping the value in memory");
    return false;
}

bool FileSettingsStore::persist(std::string_view key) const {
    if (access_ == Access::readOnly) return false;
    const auto notSaved = [&](const std::string& reason) { return reportNotSaved(key, reason); };
    try {
        const fs::path folder = path_.parent_path();
        if (const int error = makeFolders(folder); error != 0) {
            return notSaved("could not create the folder " + folder.string() + ": " + errorText(error));
        }
        FileLock lock(path_);
        if (!lock.held()) return notSaved(lock.error());
        refresh(Refresh::always, true);
        return writeLocked(key);
    } catch (const std::exception& error) {
        return notSaved(error.what());
    }
}

// With the lock held and the file just read again.
bool FileSettingsStore::writeLocked(std::string_view key) const {
    const auto notSaved = [&](const std::string& reason) { return reportNotSaved(key, reason); };
    if (untouchable_) return notSaved("the existing file could not be read and is left as it is");

    json values = merged();
    if (values == disk_ && seen_.exists) {
        pending_.clear();
        return true;
    }
    fs::path target;
    if (const int error = writeTarget(path_, target); error != 0) {
        return notSaved("could not follow the symbolic link " + path_.string() + ": " + errorText(error));
    }
    const fs::path folder = target.parent_path();
    removeStaleTemporaries(target);
    if (!original_.empty()) keepOriginalAside();
    const std::string text = values.dump(2, ' ', false, json::error_handler_t::replace) + "\n";

    std::string temporaryName = siblingPath(target, ".tmp-XXXXXX").string();
    Descriptor fd(::mkostemp(temporaryName.data(), O_CLOEXEC));
    if (!fd) {
        const int error = errno;
        std::string reason = "could not create a temporary file in " + folder.string() + ": " + errorText(error);
        if (error == EACCES || error == EROFS) reason += " (the folder is read-only)";
        return notSaved(reason);
    }
    const fs::path temporary = temporaryName;
    const auto failed = [&](const std::string& step, int error) {
        fd.close();
        ::unlink(temporary.c_str());
        return notSaved(step + ": " + errorText(error));
    };
    if (::fchmod(fd.get(), 0600) != 0) return failed("could not set the file mode", errno);
    if (const int error = writeAll(fd.get(), text); error != 0) return failed("could not write", error);
    if (::fsync(fd.get()) != 0) return failed("could not sync", errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return failed("could not inspect the written file", errno);
    if (const int error = fd.close(); error != 0) return failed("could not close", error);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return failed("could not replace the file", errno);

    disk_ = std::move(values);
    diskText_ = text;
    original_.clear();
    pending_.clear();
    seen_ = signatureOf(&info);
    loaded_ = true;
    if (const int error = syncFolder(folder); error != 0) {
        log::line("⚠️ Settings file " + path_.string() + " was written but its folder could not be synced (" +
                  errorText(error) + "); the change may not survive a power loss");
    }
    return true;
}

// Temporary files are made only under the lock, so with the lock held every one left is a
// killed writer's.
void FileSettingsStore::removeStaleTemporaries(const fs::path& target) const {
    const fs::path folder = target.parent_path();
    const std::string prefix = target.filename().string() + ".tmp-";
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) ::unlinkat(::dirfd(listing.get()), entry->d_name, 0);
    }
}

// The file about to be replaced held values that could not be used: keep it as it was.
void FileSettingsStore::keepOriginalAside() const {
    const std::string stem = siblingPath(path_, ".unreadable-" + timestamp(now_())).string();
    for (int attempt = 1; attempt <= maxAsideAttempts; ++attempt) {
        const fs::path aside = attempt == 1 ? fs::path(stem) : fs::path(stem + "-" + std::to_string(attempt));
        Descriptor fd(::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600));
        if (!fd && errno == EEXIST) continue;
        int error = fd ? writeAll(fd.get(), original_) : errno;
        if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
        if (error == 0) error = fd.close();
        if (error != 0) {
            if (fd) ::unlink(aside.c_str());
            log::line("⚠️ Settings file " + path_.string() + " held values that could not be used and could not be kept aside (" +
                      errorText(error) + "); writing it without them");
        } else {
            log::line("⚠️ Settings file " + path_.string() + " held values that could not be used; kept it as it was at " +
                      aside.string());
        }
        original_.clear();
        return;
    }
}

}  // namespace parlune
