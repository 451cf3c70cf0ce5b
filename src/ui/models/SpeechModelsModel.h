#pragma once

#include "core/config/DeploymentConfig.h"
#include "core/runtime/Property.h"
#include "core/runtime/Task.h"
#include "core/session/AppState.h"
#include "linux/models/ModelDownloader.h"
#include "linux/models/ModelStore.h"
#include "platform/HttpClient.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

namespace parlune {

// The speech models of Settings → Recognition: the catalogue with what is installed, the one
// download at a time with its progress, and the chosen model (the setting selectedSpeechModel).
// Choosing an installed model makes dictation recognise with it (selectedRecognizer "model");
// choosing one that is not installed offers its download and chooses it once it is installed;
// until then the settings, and so the recogniser dictation uses, stay as they were.
class SpeechModelsModel final : public QObject {
    Q_OBJECT
    // One map per model: name, title, family, size, licence, memory, speed, installed.
    Q_PROPERTY(QVariantList models READ models NOTIFY modelsChanged)
    Q_PROPERTY(QString selected READ selected NOTIFY selectedChanged)
    // The model whose download was offered (chosen while not installed); "" when none.
    Q_PROPERTY(QString offered READ offered NOTIFY offeredChanged)
    // The model being downloaded ("" when none), how far (0–1, or -1 while unknown) and a line
    // with percent, MB/s and time left.
    Q_PROPERTY(QString downloading READ downloading NOTIFY progressChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    // How the last download ended, in words; "" before any.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    SpeechModelsModel(EventLoop& loop, std::shared_ptr<AppState> app, std::shared_ptr<HttpClient> http,
                      DeploymentConfig deployment, std::filesystem::path root = ModelStore::defaultRoot(),
                      QObject* parent = nullptr);
    ~SpeechModelsModel() override;

    QVariantList models() const;
    QString selected() const { return QString::fromStdString(app_->selectedSpeechModel().get()); }
    QString offered() const { return offered_; }
    QString downloading() const { return downloading_; }
    double progress() const { return progress_; }
    QString progressText() const { return progressText_; }
    QString message() const { return message_; }

    // An installed model becomes the chosen one; one that is not is offered for download.
    Q_INVOKABLE void choose(const QString& name);
    // Starts the download of `name` (one at a time); an offered model is chosen once installed.
    Q_INVOKABLE void download(const QString& name);
    Q_INVOKABLE void cancel();

    const ModelStore& store() const { return *store_; }

signals:
    void modelsChanged();
    void selectedChanged();
    void offeredChanged();
    void progressChanged();
    void messageChanged();

private:
    Task<void> loadCatalogue();
    Task<void> run(std::string name, bool choose);
    void finish(const ModelDownloadReport& report, const std::string& name, bool choose);
    // Dictation turns to the installed model `name`.
    void chooseInstalled(const std::string& name);

    EventLoop& loop_;
    std::shared_ptr<AppState> app_;
    std::shared_ptr<HttpClient> http_;
    DeploymentConfig deployment_;
    std::filesystem::path root_;
    std::unique_ptr<ModelStore> store_;
    std::unique_ptr<ModelDownloader> downloader_;
    TaskHandle task_;
    TaskHandle catalogueTask_;
    QString offered_;
    QString downloading_;
    double progress_ = -1;
    QString progressText_;
    QString message_;
    Subscription selectedSubscription_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace parlune
