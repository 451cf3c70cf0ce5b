#include "linux/models/ModelDownloader.h"

#include "linux/models/ArchiveFiles.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <system_error>
#include <utility>

namespace parlune {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Outcome = ModelDownloadReport::Outcome;

ModelDownloadReport failed(std::string message) { return {Outcome::failed, std::move(message), std::nullopt}; }

// Runs `job` on `worker` and resumes the awaiting task on the loop with its result.
template <class T>
Task<T> onWorker(EventLoop& loop, BackgroundWorker& worker, std::function<T()> job) {
    Completion<T> done;
    worker.submit([&loop, done, job = std::move(job)]() mutable {
        T value = job();
        loop.post([done, value = std::move(value)]() mutable { done.resolve(std::move(value)); });
    });
    co_return co_await done;
}

std::uint64_t sizeOf(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return 0;
    const auto size = fs::file_size(file, error);
    return error ? 0 : size;
}

std::string megabytes(std::uint64_t bytes) { return describeBytes(bytes); }

bool isDiskFull(int number) { return number == ENOSPC || number == EDQUOT; }

std::string diskFullMessage(const CatalogModel& model, const fs::path& root) {
    std::error_code error;
    const auto space = fs::space(root, error);
    std::string message = "The disk is full: there is no room left in " + root.string() + " for " + model.name;
    const std::uint64_t needed =
        (model.downloadMB + model.diskMB) != 0 ? (std::uint64_t{model.downloadMB} + model.diskMB) * 1'000'000 : model.archiveBytes * 2;
    if (needed != 0) message += ", which needs about " + megabytes(needed) + " while downloading and unpacking";
    if (!error) message += " (" + megabytes(space.available) + " free)";
    return message + ". Free some space and try again.";
}

void removeAll(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

}  // namespace

ModelDownloader::ModelDownloader(EventLoop& loop, HttpClient& http, const ModelStore& store, std::string mirrorURL)
    : loop_(loop), http_(http), store_(store), mirrorURL_(std::move(mirrorURL)) {}

Task<ModelDownloadReport> ModelDownloader::download(std::string name, OnProgress onProgress) {
    const CatalogModel* found = store_.catalog().find(name);
    if (found == nullptr) co_return failed("There is no model named \"" + name + "\" in the catalogue.");
    const CatalogModel model = *found;
    if (auto layout = store_.installedLayout(name)) {
        co_return ModelDownloadReport{Outcome::alreadyInstalled, name + " is already installed in " + layout->folder, layout};
    }
    std::error_code error;
    fs::create_directories(store_.root(), error);
    if (error) co_return failed("Cannot create " + store_.root().string() + ": " + error.message());
    ModelLock lock(store_.lockFile(name));
    if (lock.state() == ModelLock::State::busy) {
        co_return ModelDownloadReport{Outcome::busy,
                                      name + " is being downloaded by another Parlune right now; it is installed when that download ends.",
                                      std::nullopt};
    }
    if (lock.state() == ModelLock::State::failed) co_return failed(lock.error());
    // Another process may have finished it while this one waited for the lock.
    if (auto layout = store_.installedLayout(name)) {
        co_return ModelDownloadReport{Outcome::alreadyInstalled, name + " is already installed in " + layout->folder, layout};
    }
    co_return co_await downloadLocked(model, std::move(onProgress));
}

Task<ModelDownloadReport> ModelDownloader::downloadLocked(const CatalogModel& model, OnProgress onProgress) {
    const TaskContext task = co_await thisTask();
    const fs::path folder = store_.downloadFolder(model.name);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) co_return failed("Cannot create " + folder.string() + ": " + error.message());
    const fs::path archive = folder / fs::path(model.archive).filename();
    const std::string url = store_.catalog().archiveURL(model, mirrorURL_);

    for (int attempt = 0; attempt < 2; ++attempt) {
        std::uint64_t existing = sizeOf(archive);
        if (model.archiveBytes != 0 && existing > model.archiveBytes) {
            fs::remove(archive, error);
            existing = 0;
        }
        if (model.archiveBytes != 0 && existing == model.archiveBytes) co_return co_await install(model, archive);

        HttpRequest request;
        request.url = url;
        request.timeout = 24h;  // a large model on a slow line; a connection that stalls ends sooner
        request.stallTimeout = 60s;
        request.bodyFile = archive.string();
        if (existing > 0) request.headers.emplace_back("Range", "bytes=" + std::to_string(existing) + "-");
        auto meter = std::make_shared<DownloadRateMeter>();
        auto last = std::make_shared<DownloadProgress>();
        request.onProgress = [&loop = loop_, meter, last, existing, onProgress, known = model.archiveBytes](
                                 std::uint64_t received, std::uint64_t announced) {
            // A server that ignores "Range" sends the whole archive again, which replaces the file.
            const bool whole = existing != 0 && announced != 0 && known != 0 && announced == known;
            const std::uint64_t start = whole ? 0 : existing;
            const std::uint64_t total = known != 0 ? known : (announced != 0 ? start + announced : 0);
            *last = meter->update(loop.now(), start + received, total);
            if (onProgress) onProgress(*last);
        };
        if (onProgress) onProgress(meter->update(loop_.now(), existing, model.archiveBytes));

        const HttpResult result = co_await http_.send(std::move(request));
        if (task.isCancelled()) {
            removeAll(folder);
            co_return ModelDownloadReport{Outcome::cancelled, "The download of " + model.name + " was cancelled.", std::nullopt};
        }
        if (result.fileError != 0) {
            removeAll(folder);
            if (isDiskFull(result.fileError)) co_return failed(diskFullMessage(model, store_.root()));
            co_return failed("Cannot save the download of " + model.name + ": " + result.error.value_or(""));
        }
        if (result.error) {
            const std::uint64_t kept = sizeOf(archive);
            std::string message = "The download of " + model.name + " from " + url + " stopped (" + *result.error + ")";
            if (kept > 0) {
                message += " after " + megabytes(kept);
                if (last->total != 0) message += " of " + megabytes(last->total);
                message += "; run it again to resume from there.";
            } else {
                message += ".";
            }
            co_return failed(std::move(message));
        }
        if (result.status == 416 && existing > 0 && attempt == 0) {
            // The server cannot resume where the file ends: start over.
            fs::remove(archive, error);
            continue;
        }
        if (result.status < 200 || result.status >= 300) {
            removeAll(folder);
            co_return failed("The archive of " + model.name + " could not be downloaded from " + url + ": HTTP " +
                             std::to_string(result.status) + (result.status == 404 ? " (not found)." : "."));
        }
        co_return co_await install(model, archive);
    }
    removeAll(folder);
    co_return failed("The server of " + url + " refused to resume the download of " + model.name + ".");
}

Task<ModelDownloadReport> ModelDownloader::install(const CatalogModel& model, fs::path archive) {
    const TaskContext task = co_await thisTask();
    const fs::path downloads = store_.downloadFolder(model.name);
    const std::uint64_t size = sizeOf(archive);
    if (model.archiveBytes != 0 && size != model.archiveBytes) {
        removeAll(downloads);
        co_return failed("The archive of " + model.name + " has the wrong size (" + std::to_string(size) +
                         " bytes instead of " + std::to_string(model.archiveBytes) + "), so it was deleted. Try again.");
    }
    if (!model.sha256.empty()) {
        // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
        std::function<FileDigest()> hash = [archive] { return sha256OfFile(archive); };
        const FileDigest digest = co_await onWorker<FileDigest>(loop_, *worker_, std::move(hash));
        if (!digest.error.empty()) co_return failed(digest.error);
        if (digest.sha256 != model.sha256) {
            removeAll(downloads);
            co_return failed("The archive of " + model.name + " does not match its published SHA-256 (it is " + digest.sha256 +
                             ", expected " + model.sha256 + "), so it was deleted. Try again.");
        }
    }
    if (task.isCancelled()) {
        removeAll(downloads);
        co_return ModelDownloadReport{Outcome::cancelled, "The download of " + model.name + " was cancelled.", std::nullopt};
    }

    const fs::path unpack = store_.unpackFolder(model.name);
    removeAll(unpack);
    std::error_code error;
    fs::create_directories(unpack, error);
    if (error) co_return failed("Cannot create " + unpack.string() + ": " + error.message());
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t registration = 0;
    if (task.cancel) registration = task.cancel->onCancel([stop] { stop->store(true); });
    std::function<Unpacked()> unpackJob = [archive, unpack, stop] { return unpackArchive(archive, unpack, *stop); };
    const Unpacked unpacked = co_await onWorker<Unpacked>(loop_, *worker_, std::move(unpackJob));
    if (task.cancel) task.cancel->removeOnCancel(registration);
    if (task.isCancelled()) {
        removeAll(unpack);
        removeAll(downloads);
        co_return ModelDownloadReport{Outcome::cancelled, "The download of " + model.name + " was cancelled.", std::nullopt};
    }
    if (!unpacked.error.empty()) {
        removeAll(unpack);
        // The archive itself is sound when only the disk was short: it is kept for the next try.
        if (isDiskFull(unpacked.errorNumber)) co_return failed(diskFullMessage(model, store_.root()));
        removeAll(downloads);
        co_return failed("The archive of " + model.name + " could not be unpacked (" + unpacked.error + "), so it was deleted.");
    }

    // The published archives hold one top folder named after the archive; its content is the model.
    fs::path top = unpack;
    std::vector<fs::directory_entry> entries;
    for (const auto& entry : fs::directory_iterator(unpack, error)) entries.push_back(entry);
    if (entries.size() == 1 && entries.front().is_directory(error)) top = entries.front().path();
    for (const auto member : requiredFiles(model.family)) {
        if (!fs::is_regular_file(top / (model.files.*member), error)) {
            removeAll(unpack);
            removeAll(downloads);
            co_return failed("The archive of " + model.name + " does not hold " + model.files.*member + ", so it was deleted.");
        }
    }
    fs::rename(top, store_.folder(model.name), error);
    if (error) {
        removeAll(unpack);
        co_return failed("Cannot move " + model.name + " into " + store_.folder(model.name).string() + ": " + error.message());
    }
    removeAll(unpack);
    removeAll(downloads);
    auto layout = store_.installedLayout(model.name);
    if (!layout) co_return failed(model.name + " was unpacked but its files are not where the catalogue says.");
    co_return ModelDownloadReport{Outcome::installed, model.name + " installed in " + layout->folder, std::move(layout)};
}

}  // namespace parlune
