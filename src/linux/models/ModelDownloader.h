#pragma once

#include "core/runtime/BackgroundWorker.h"
#include "core/runtime/EventLoop.h"
#include "core/runtime/Task.h"
#include "core/speech/DownloadProgress.h"
#include "linux/models/ModelStore.h"
#include "platform/HttpClient.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace parlune {

struct ModelDownloadReport {
    enum class Outcome { installed, alreadyInstalled, busy, cancelled, failed };
    Outcome outcome = Outcome::failed;
    std::string message;  // one line for people: what happened, and what to do when it failed
    std::optional<SpeechModelLayout> layout;  // when installed (or already installed)
};

// Downloads a catalogue model's archive, checks it, unpacks it and installs it in the store.
//
//  - The archive goes to a hidden folder beside the models; a download cut short (a lost
//    connection, a process that ended) is resumed from where it stopped with a "Range" request.
//  - A size or checksum that does not match the catalogue deletes the archive; a full disk is said
//    in words; cancelling the task stops at once and deletes what was downloaded.
//  - The archive is unpacked beside the models and the model's folder renamed into place at the
//    end, so a model is either wholly installed or not at all.
//  - One process at a time works on a model (a lock file); another one is told it is busy.
//
// The digest and the unpacking run on a worker thread of the downloader's own.
class ModelDownloader {
public:
    using OnProgress = std::function<void(const DownloadProgress&)>;

    ModelDownloader(EventLoop& loop, HttpClient& http, const ModelStore& store, std::string mirrorURL = {});

    Task<ModelDownloadReport> download(std::string name, OnProgress onProgress = {});

private:
    Task<ModelDownloadReport> downloadLocked(const CatalogModel& model, OnProgress onProgress);
    Task<ModelDownloadReport> install(const CatalogModel& model, std::filesystem::path archive);

    EventLoop& loop_;
    HttpClient& http_;
    const ModelStore& store_;
    std::string mirrorURL_;
    std::unique_ptr<BackgroundWorker> worker_ = std::make_unique<BackgroundWorker>();
};

}  // namespace parlune
