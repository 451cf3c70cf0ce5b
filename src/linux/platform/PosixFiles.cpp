#include "linux/platform/PosixFiles.h"

#include "core/log/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

namespace parlune::files {

int Descriptor::close() {
    const int fd = std::exchange(fd_, -1);
    if (fd < 0) return 0;
    return ::close(fd) == 0 ? 0 : errno;
}

namespace {

std::string kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "an unknown kind of file";
}

}  // namespace

ReadResult readFile(const std::filesystem::path& path, std::string& out, ReadLimits limits) {
    ReadResult result;
    const auto fail = [&](int error, std::string problem) {
        result.error = error;
        result.problem = std::move(problem);
        return result;
    };
    const auto errorText = [](int error) { return std::error_code(error, std::generic_category()).message(); };
    out.clear();
    // O_NONBLOCK: opening a FIFO with no writer must not wait; regular files ignore it.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (!limits.followSymlinks) flags |= O_NOFOLLOW;
    Descriptor fd(::open(path.c_str(), flags));
    if (!fd) {
        const int error = errno;
        if (error == ELOOP && !limits.followSymlinks) return fail(error, "it is a symbolic link");
        return fail(error, errorText(error));
    }
    struct stat& info = result.info;
    if (::fstat(fd.get(), &info) != 0) return fail(errno, errorText(errno));
    if (!S_ISREG(info.st_mode)) {
        return fail(EINVAL, "it is " + kindOf(info.st_mode) + (S_ISDIR(info.st_mode) ? "" : ", not a regular file"));
    }
    if (static_cast<std::uintmax_t>(info.st_size) > limits.maxBytes) {
        return fail(EFBIG, std::to_string(info.st_size) + " bytes, more than the " + std::to_string(limits.maxBytes) +
                               " allowed");
    }
    out.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16384];
    for (;;) {
        const std::size_t room = limits.maxBytes + 1 - out.size();
        const ssize_t got = ::read(fd.get(), buffer, room < sizeof buffer ? room : sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            out.clear();
            return fail(error, errorText(error));
        }
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
        if (out.size() > limits.maxBytes) {
            out.clear();
            return fail(EFBIG, "it grew past the " + std::to_string(limits.maxBytes) + " bytes allowed while being read");
        }
    }
    return result;
}

int writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int readAll(int fd, std::string& out) {
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return 0;
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

int makeFolders(const std::filesystem::path& folder) {
    if (folder.empty()) return 0;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        if (const int error = makeFolders(folder.parent_path()); error != 0) return error;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return 0;
}

int syncFolder(const std::filesystem::path& folder) {
    Descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return errno;
    // Some file systems cannot sync a folder at all; nothing more can be done there.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) return errno;
    return 0;
}

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

void reportOpenToOthers(const std::string& opening, mode_t mode, bool ours, mode_t privateMode,
                        const std::function<int()>& makePrivate, std::string_view notOurs) {
    const std::string warning = opening + " (mode " + modeText(mode) + ")";
    if (!ours) {
        log::lineOnce(warning + std::string(notOurs));
    } else if (makePrivate() == 0) {
        log::lineOnce(warning + "; made private (" + modeText(privateMode) + ")");
    } else {
        log::lineOnce(warning + "; cannot make it private: " + std::strerror(errno));
    }
}

}  // namespace parlune::files
