#include "linux/account/AccountServices.h"

#include "core/log/Log.h"
#include "linux/http/CurlHttpClient.h"
#include "linux/platform/PosixFiles.h"
#include "linux/platform/XdgPaths.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace parlune {
namespace fs = std::filesystem;
using files::Descriptor;

namespace {

// The HTTP client, started at the first request: programs that never reach the backend start no
// transfer thread (which would also take signals meant for their main thread).
class LazyHttpClient final : public HttpClient {
public:
    explicit LazyHttpClient(EventLoop& loop) : loop_(loop) {}
    Task<HttpResult> send(HttpRequest request) override {
        if (!client_) client_ = std::make_unique<CurlHttpClient>(loop_);
        return client_->send(std::move(request));
    }

private:
    EventLoop& loop_;
    std::unique_ptr<CurlHttpClient> client_;
};

// The session folder is for its owner only; one that others may enter is reported and, when it is
// ours, made private.
void guardFolder(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || (info.st_mode & 077) == 0) return;
    files::reportOpenToOthers("⚠️ Session folder " + folder.string() + " is open to other users", info.st_mode,
                              info.st_uid == ::getuid(), 0700, [&] { return ::chmod(folder.c_str(), 0700); },
                              "; it belongs to another user");
}

}  // namespace

fs::path FileSessionStorage::defaultFolder() { return xdg::dataHome() / "parlune"; }

fs::path FileSessionStorage::fileFor(std::string_view key) const { return folder_ / ("auth-" + std::string(key) + ".json"); }

std::optional<std::string> FileSessionStorage::read(std::string_view key) {
    guardFolder(folder_);
    const auto path = fileFor(key);
    // Non-blocking, so that a FIFO in its place cannot hold us; what is not a regular file is
    // refused by the read below.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    if (!fd && errno == ENOENT) return std::nullopt;
    struct stat info {};
    if (fd && ::fstat(fd.get(), &info) == 0) {
        if (info.st_uid != ::getuid()) {
            // Someone else's file in our place: not a session this user made, so not one to trust.
            log::lineOnce("⚠️ Session file " + path.string() + " belongs to another user; it is not used");
            return std::nullopt;
        }
        if (S_ISREG(info.st_mode) && (info.st_mode & 077) != 0) {
            files::reportOpenToOthers("⚠️ Session file " + path.string() + " was readable by others", info.st_mode, true,
                                      0600, [&] { return ::fchmod(fd.get(), 0600); }, "");
        }
    }
    std::string text;
    // No session is larger than 1 MiB; the size is checked before anything is read.
    const files::ReadResult read = files::readFile(path, text, {1024 * 1024, false});
    if (!read) {
        if (read.exists()) {
            log::line("⚠️ Sign-in session file " + path.string() + " is unusable (" + read.problem +
                      "); signed out");
        }
        return std::nullopt;
    }
    return text;
}

bool FileSessionStorage::write(std::string_view key, const std::string& value) {
    if (files::makeFolders(folder_) != 0) return false;
    guardFolder(folder_);
    const auto target = fileFor(key);
    auto temporary = target;
    temporary += ".new-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    {
        Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600));
        if (!fd) return false;
        if (::fchmod(fd.get(), 0600) != 0 || files::writeAll(fd.get(), value) != 0 || ::fsync(fd.get()) != 0) {
            ::unlink(temporary.c_str());
            return false;
        }
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    files::syncFolder(folder_);
    return true;
}

void FileSessionStorage::remove(std::string_view key) { ::unlink(fileFor(key).c_str()); }

std::string OpenSslPkceCrypto::randomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        // Without a secure source no sign-in may start; this is a broken system, not bad input.
        throw std::runtime_error("the system's random source failed");
    }
    return bytes;
}

std::string OpenSslPkceCrypto::sha256(std::string_view data) {
    std::string digest(32, '\0');
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_sha256(), nullptr);
    digest.resize(size);
    return digest;
}

Task<std::optional<std::string>> XdgBrowserOpener::open(std::string url) {
    std::string program = "xdg-open";
    std::vector<char*> argv{program.data(), url.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) co_return "xdg-open could not be started: " + std::string(std::strerror(error));
    // Reaped whenever it ends; the browser it started is not ours to wait for.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    co_return std::nullopt;
}

BackendServices makeBackendServices(EventLoop& loop) {
    BackendServices services;
    services.loop = &loop;
    services.http = std::make_shared<LazyHttpClient>(loop);
    services.storage = std::make_shared<FileSessionStorage>(FileSessionStorage::defaultFolder());
    services.browser = std::make_shared<XdgBrowserOpener>();
    services.crypto = std::make_shared<OpenSslPkceCrypto>();
    services.unixTime = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    return services;
}

std::shared_ptr<SupabaseClient> makeSupabaseClient(const DeploymentConfig& config, const BackendServices& services) {
    return std::make_shared<SupabaseClient>(config.backendURL, config.backendPublishableKey, services);
}

}  // namespace parlune
