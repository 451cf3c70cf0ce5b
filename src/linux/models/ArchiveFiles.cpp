#include "linux/models/ArchiveFiles.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace parlune {

FileDigest sha256OfFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {{}, "cannot read " + file.string() + ": " + std::strerror(errno)};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    std::array<unsigned char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return {{}, "cannot read " + file.string() + ": " + std::strerror(error)};
        }
        if (got == 0) break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return {text, {}};
}

Unpacked unpackArchive(const std::filesystem::path& archive, const std::filesystem::path& into,
                       const std::atomic<bool>& stop) {
    using Reader = std::unique_ptr<struct archive, decltype(&archive_read_free)>;
    using Writer = std::unique_ptr<struct archive, decltype(&archive_write_free)>;
    Reader reader(archive_read_new(), &archive_read_free);
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    Writer writer(archive_write_disk_new(), &archive_write_free);
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_NO_OVERWRITE);

    if (archive_read_open_filename(reader.get(), archive.c_str(), 1 << 16) != ARCHIVE_OK) {
        return {"cannot open the archive: " + std::string(archive_error_string(reader.get())), 0};
    }
    const auto fail = [](struct archive* which, const std::string& what) {
        const int number = archive_errno(which);
        const char* text = archive_error_string(which);
        return Unpacked{what + ": " + (text != nullptr ? text : std::strerror(number)), number};
    };
    archive_entry* entry = nullptr;
    for (;;) {
        if (stop.load()) return {"stopped", 0};
        const int header = archive_read_next_header(reader.get(), &entry);
        if (header == ARCHIVE_EOF) break;
        if (header != ARCHIVE_OK && header != ARCHIVE_WARN) return fail(reader.get(), "the archive is damaged");
        const std::string name = archive_entry_pathname(entry) != nullptr ? archive_entry_pathname(entry) : "";
        const auto type = archive_entry_filetype(entry);
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) != nullptr) return {"the archive holds \"" + name + "\", which is not a plain file", 0};
        if (name.empty() || name.front() == '/') return {"the archive holds an absolute path \"" + name + "\"", 0};
        const auto target = into / name;
        archive_entry_set_pathname(entry, target.c_str());
        archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : 0644);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) return fail(writer.get(), "cannot write \"" + name + "\"");
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                if (stop.load()) return {"stopped", 0};
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) break;
                if (read != ARCHIVE_OK) return fail(reader.get(), "the archive is damaged");
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                    return fail(writer.get(), "cannot write \"" + name + "\"");
                }
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return fail(writer.get(), "cannot write \"" + name + "\"");
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return fail(writer.get(), "cannot finish unpacking");
    return {};
}

}  // namespace parlune
