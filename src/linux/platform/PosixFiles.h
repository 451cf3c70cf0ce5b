#pragma once

// Small POSIX file helpers shared by the stores that keep private files: an owned descriptor,
// complete reads and writes, private folders and durable renames. Each returns the errno of the
// first failing step, 0 on success.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace parlune::files {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now and reports close's errno (0 on success); a later destruction does nothing.
    int close();
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// What readFile found, besides the contents.
struct ReadResult {
    int error = 0;          // errno of a failing step (ENOENT: no such file)
    std::string problem;    // why the file was refused or unreadable, for a log line; empty when read
    struct stat info {};    // the opened file's status, when it could be opened
    bool exists() const { return error != ENOENT; }
    explicit operator bool() const { return problem.empty(); }
};

struct ReadLimits {
    std::size_t maxBytes = 1024 * 1024;
    bool followSymlinks = true;
};

// Reads a file of ours whole, refusing, before reading a byte, anything that is not a regular file
// (a FIFO, a device, a folder, a socket) and any file larger than `limits.maxBytes`; never reads
// more than that even when the file grows meanwhile, and never waits on the file.
ReadResult readFile(const std::filesystem::path& path, std::string& out, ReadLimits limits = {});

int writeAll(int fd, std::string_view text);
int readAll(int fd, std::string& out);
// Creates the missing folders of `folder` with mode 0700.
int makeFolders(const std::filesystem::path& folder);
// Makes a rename in `folder` durable; a file system that cannot sync folders counts as success.
int syncFolder(const std::filesystem::path& folder);

// A mode as four octal digits, e.g. "0644".
std::string modeText(mode_t mode);
// One line, once, for a file or folder that others may use: `opening` names it and what is wrong
// ("⚠️ Session folder … is open to other users"), the mode follows. When it is the user's own,
// `makePrivate` (0 on success, else -1 with errno set) gives it `privateMode` and the line says so;
// otherwise the line ends with `notOurs`.
void reportOpenToOthers(const std::string& opening, mode_t mode, bool ours, mode_t privateMode,
                        const std::function<int()>& makePrivate, std::string_view notOurs);

}  // namespace parlune::files
