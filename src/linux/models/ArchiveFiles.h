#pragma once

// The heavy parts of installing a model, run off the main loop: the digest of a downloaded archive
// and its unpacking.

#include <atomic>
#include <filesystem>
#include <string>

namespace parlune {

struct FileDigest {
    std::string sha256;  // lower-case hex; empty on failure
    std::string error;
};
FileDigest sha256OfFile(const std::filesystem::path& file);

struct Unpacked {
    std::string error;  // empty when every entry was written
    int errorNumber = 0;  // the errno of a failed write (ENOSPC: the disk is full)
};
// Unpacks a tar archive (compressed as libarchive recognises: bzip2, gzip, xz...) into `into`, which
// must exist. Only regular files and folders are written; entries with absolute paths, "..", or
// links are refused. `stop` set from another thread ends the unpacking early with an error.
Unpacked unpackArchive(const std::filesystem::path& archive, const std::filesystem::path& into,
                       const std::atomic<bool>& stop);

}  // namespace parlune
