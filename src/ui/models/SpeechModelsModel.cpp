#include "ui/models/SpeechModelsModel.h"

#include "core/log/Log.h"
#include "core/speech/DownloadProgress.h"
#include "linux/models/ModelCatalogSource.h"

#include <QVariantMap>

namespace parlune {

SpeechModelsModel::SpeechModelsModel(EventLoop& loop, std::shared_ptr<AppState> app, std::shared_ptr<HttpClient> http,
                                     DeploymentConfig deployment, std::filesystem::path root, QObject* parent)
    : QObject(parent),
      loop_(loop),
      app_(std::move(app)),
      http_(std::move(http)),
      deployment_(std::move(deployment)),
      root_(std::move(root)),
      store_(std::make_unique<ModelStore>(root_, ModelCatalog::builtIn())) {
    selectedSubscription_ = app_->selectedSpeechModel().observe([this](const std::string&) { emit selectedChanged(); });
    if (!deployment_.modelCatalogURL.empty()) catalogueTask_ = spawn(loop_, loadCatalogue());
}

SpeechModelsModel::~SpeechModelsModel() {
    *alive_ = false;
    task_.cancel();
    catalogueTask_.cancel();
}

Task<void> SpeechModelsModel::loadCatalogue() {
    auto alive = alive_;
    ModelCatalog catalog = co_await loadModelCatalog(*http_, deployment_);
    if (!*alive || downloader_) co_return;  // a download in progress keeps the catalogue it started with
    store_ = std::make_unique<ModelStore>(root_, std::move(catalog));
    emit modelsChanged();
    app_->refreshSpeechModel();
}

QVariantList SpeechModelsModel::models() const {
    QVariantList list;
    for (const auto& model : store_->catalog().models) {
        QVariantMap entry;
        entry[QStringLiteral("name")] = QString::fromStdString(model.name);
        entry[QStringLiteral("title")] = QString::fromStdString(model.title);
        entry[QStringLiteral("family")] = QString::fromUtf8(rawValue(model.family));
        entry[QStringLiteral("size")] = model.archiveBytes != 0 ? QString::fromStdString(describeBytes(model.archiveBytes))
                                        : model.downloadMB != 0 ? QStringLiteral("~%1 MB").arg(model.downloadMB)
                                                                : QStringLiteral("size unknown");
        entry[QStringLiteral("licence")] = QString::fromStdString(model.licence);
        entry[QStringLiteral("memory")] = model.memoryMB != 0 ? QStringLiteral("%1 MB").arg(model.memoryMB) : QString();
        entry[QStringLiteral("speed")] = QString::fromStdString(model.speed);
        entry[QStringLiteral("installed")] = store_->isInstalled(model.name);
        list.push_back(entry);
    }
    return list;
}

void SpeechModelsModel::choose(const QString& name) {
    const std::string chosen = name.toStdString();
    if (store_->catalog().find(chosen) == nullptr) return;
    if (store_->isInstalled(chosen)) {
        chooseInstalled(chosen);
        if (!offered_.isEmpty()) {
            offered_.clear();
            emit offeredChanged();
        }
        return;
    }
    offered_ = name;
    emit offeredChanged();
}

void SpeechModelsModel::chooseInstalled(const std::string& name) {
    // The model first, so that turning to the model loads this one and no other.
    app_->setSelectedSpeechModel(name);
    app_->setSelectedRecognizer(RecognizerChoice::model);
}

void SpeechModelsModel::download(const QString& name) {
    if (!downloading_.isEmpty()) return;
    const std::string chosen = name.toStdString();
    if (store_->catalog().find(chosen) == nullptr) return;
    downloading_ = name;
    progress_ = -1;
    progressText_ = QStringLiteral("Starting…");
    emit progressChanged();
    downloader_ = std::make_unique<ModelDownloader>(loop_, *http_, *store_, deployment_.modelMirrorURL);
    task_ = spawn(loop_, run(chosen, offered_ == name));
}

void SpeechModelsModel::cancel() { task_.cancel(); }

Task<void> SpeechModelsModel::run(std::string name, bool choose) {
    auto alive = alive_;
    ModelDownloader::OnProgress onProgress = [this, alive](const DownloadProgress& progress) {
        if (!*alive) return;
        const auto percent = progress.percent();
        progress_ = percent ? *percent / 100.0 : -1;
        progressText_ = QString::fromStdString(describeProgress(progress));
        emit progressChanged();
    };
    const ModelDownloadReport report = co_await downloader_->download(name, std::move(onProgress));
    if (!*alive) co_return;
    finish(report, name, choose);
}

void SpeechModelsModel::finish(const ModelDownloadReport& report, const std::string& name, bool choose) {
    using Outcome = ModelDownloadReport::Outcome;
    log::line(report.message);
    const bool installed = report.outcome == Outcome::installed || report.outcome == Outcome::alreadyInstalled;
    if (installed && choose) {
        chooseInstalled(name);
    } else if (installed) {
        app_->refreshSpeechModel();  // it may be the chosen one, waiting for its files
    }
    if (installed || report.outcome == Outcome::cancelled) {
        offered_.clear();
        emit offeredChanged();
    }
    // The downloader is done with it; dropping it is left to the next loop turn, since this runs
    // inside its task.
    loop_.post([alive = alive_, this] {
        if (*alive && downloading_.isEmpty()) downloader_.reset();
    });
    downloading_.clear();
    progress_ = -1;
    progressText_.clear();
    message_ = QString::fromStdString(report.message);
    emit progressChanged();
    emit messageChanged();
    emit modelsChanged();
}

}  // namespace parlune
