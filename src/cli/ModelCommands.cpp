// parlune model list | get NAME | remove NAME

#include "cli/Command.h"
#include "core/log/Log.h"
#include "core/speech/DownloadProgress.h"
#include "linux/http/CurlHttpClient.h"
#include "linux/models/ModelCatalogSource.h"
#include "linux/models/ModelDownloader.h"
#include "linux/platform/DeploymentConfigFile.h"
#include "linux/runtime/StdLoop.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>

namespace parlune::cli {
namespace {

using namespace std::chrono_literals;

// The loop, the HTTP client and the catalogue this machine's deployment names.
struct ModelCommandContext {
    StdLoop loop;
    DeploymentConfig deployment = loadDeploymentConfig();
    CurlHttpClient http{loop};
    std::optional<ModelStore> store;

    ModelCommandContext() {
        std::optional<ModelCatalog> catalog;
        auto load = [](ModelCommandContext& context, std::optional<ModelCatalog>& into) -> Task<void> {
            into = co_await loadModelCatalog(context.http, context.deployment);
        };
        const TaskHandle task = spawn(loop, load(*this, catalog));
        loop.runUntil([&] { return task.isDone(); }, 30s);
        store.emplace(ModelStore::defaultRoot(), catalog.value_or(ModelCatalog::builtIn()));
    }
};

std::string sizeText(const CatalogModel& model) {
    if (model.archiveBytes != 0) return describeBytes(model.archiveBytes);
    if (model.downloadMB != 0) return "~" + std::to_string(model.downloadMB) + " MB";
    return "?";
}

int runList(ModelCommandContext& context) {
    const auto& models = context.store->catalog().models;
    std::size_t nameWidth = 4;
    for (const auto& model : models) nameWidth = std::max(nameWidth, model.name.size());
    char line[512];
    std::snprintf(line, sizeof line, "%-*s  %-20s  %-9s  %-9s  %s", static_cast<int>(nameWidth), "NAME", "FAMILY", "SIZE",
                  "INSTALLED", "LICENCE");
    std::cout << line << '\n';
    for (const auto& model : models) {
        std::snprintf(line, sizeof line, "%-*s  %-20s  %-9s  %-9s  %s", static_cast<int>(nameWidth), shown(model.name).c_str(),
                      rawValue(model.family), sizeText(model).c_str(), context.store->isInstalled(model.name) ? "yes" : "no",
                      shown(model.licence).c_str());
        std::cout << line << '\n';
    }
    std::cout << "Models live in " << shown(context.store->root().string()) << std::endl;
    return 0;
}

int runGet(ModelCommandContext& context, const std::string& name) {
    ModelDownloader downloader(context.loop, context.http, *context.store, context.deployment.modelMirrorURL);
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    int lastTenth = -1;
    bool progressShown = false;
    auto onProgress = [&](const DownloadProgress& progress) {
        const std::string text = "Downloading " + shown(name) + ": " + describeProgress(progress);
        if (terminal) {
            // One line, rewritten in place.
            std::cout << '\r' << text << "\x1b[K" << std::flush;
            progressShown = true;
            return;
        }
        // Not a terminal: a plain line at each tenth of the way.
        const int tenth = progress.percent() ? *progress.percent() / 10 : static_cast<int>(progress.received / 10'000'000);
        if (tenth == lastTenth) return;
        lastTenth = tenth;
        std::cout << text << std::endl;
    };
    std::optional<ModelDownloadReport> report;
    auto run = [](ModelDownloader& with, std::string model, ModelDownloader::OnProgress progress,
                  std::optional<ModelDownloadReport>& into) -> Task<void> {
        into = co_await with.download(std::move(model), std::move(progress));
    };
    const TaskHandle task = spawn(context.loop, run(downloader, name, onProgress, report));
    context.loop.runUntil([&] { return task.isDone(); }, std::chrono::hours(48));
    if (progressShown) std::cout << '\n';
    if (!report) {
        std::cerr << "parlune: the download did not end" << std::endl;
        return 1;
    }
    using Outcome = ModelDownloadReport::Outcome;
    const bool good = report->outcome == Outcome::installed || report->outcome == Outcome::alreadyInstalled;
    (good ? std::cout : std::cerr) << (good ? "" : "parlune: ") << shown(report->message) << std::endl;
    return good ? 0 : 1;
}

int runModel(const std::vector<std::string>& args) {
    if (args.empty()) return usageError("model takes list, get NAME or remove NAME");
    const std::string& verb = args[0];
    if (verb == "list" && args.size() == 1) {
        log::setStream(log::Stream::standardError);
        ModelCommandContext context;
        return runList(context);
    }
    if ((verb == "get" || verb == "remove") && args.size() == 2) {
        log::setStream(log::Stream::standardError);
        ModelCommandContext context;
        if (context.store->catalog().find(args[1]) == nullptr) {
            std::cerr << "parlune: there is no model named \"" << shown(args[1]) << "\"; `parlune model list` shows them"
                      << std::endl;
            return 1;
        }
        if (verb == "get") return runGet(context, args[1]);
        const std::string error = context.store->remove(args[1]);
        if (!error.empty()) {
            std::cerr << "parlune: " << shown(error) << std::endl;
            return 1;
        }
        std::cout << "Removed " << shown(args[1]) << std::endl;
        return 0;
    }
    return usageError("model takes list, get NAME or remove NAME");
}

const bool registered = registerCommand(
    {"model",
     "  model list                 the speech models that can be downloaded: name, family, size, installed, licence\n"
     "  model get NAME             download, check and install a model (an interrupted download resumes)\n"
     "  model remove NAME          delete an installed model\n",
     runModel});

}  // namespace
}  // namespace parlune::cli
