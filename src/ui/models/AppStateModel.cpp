#include "ui/models/AppStateModel.h"

#include "ui/models/AccountModels.h"

#include "core/doctor/DoctorReport.h"
#include "core/speech/TranscriptionServer.h"

#include <QQmlEngine>

namespace parlune {

AppStateModel::AppStateModel(std::shared_ptr<AppState> app, ViewWorkers workers, QObject* parent)
    : QObject(parent),
      app_(std::move(app)),
      workers_(std::move(workers)),
      speechStatus_(workers_.dictationManager->authorizationStatus()),
      accessibility_(workers_.keyboardMonitor->hasAccessibilityPermission()),
      pages_(new PagesModel(app_, workers_, this)) {
    auto& state = *app_;
    subscriptions_.push_back(state.isRecording().observe([this](bool) { emit isRecordingChanged(); }));
    subscriptions_.push_back(state.lastTranscription().observe([this](const std::string&) { emit lastTranscriptionChanged(); }));
    subscriptions_.push_back(state.hasCompletedOnboarding().observe([this](bool) { emit hasCompletedOnboardingChanged(); }));
    subscriptions_.push_back(state.onboardingStep().observe([this](int) { emit onboardingStepChanged(); }));
    subscriptions_.push_back(state.totalWords().observe([this](std::int64_t) { emit totalWordsChanged(); }));
    subscriptions_.push_back(workers_.dictationManager->observeAuthorizationStatus([this](SpeechAuthorizationStatus status) {
        speechStatus_ = status;
        emit speechAuthorizedChanged();
    }));
    subscriptions_.push_back(workers_.keyboardMonitor->observeAccessibilityPermission([this](bool granted) {
        accessibility_ = granted;
        emit hasAccessibilityPermissionChanged();
    }));
    subscriptions_.push_back(state.selectedRecognizer().observe([this](RecognizerChoice) {
        emit recognizerChanged();
        emit recognitionStatusChanged();
    }));
    subscriptions_.push_back(state.selectedSpeechModel().observe([this](const std::string&) { emit recognitionStatusChanged(); }));
}

AppStateModel::~AppStateModel() { *alive_ = false; }

QString AppStateModel::recognitionStatus() const {
    if (app_->selectedRecognizer().get() == RecognizerChoice::device) return QStringLiteral("On this computer");
    if (app_->selectedRecognizer().get() == RecognizerChoice::model) {
        const std::string& name = app_->selectedSpeechModel().get();
        return name.empty() ? QStringLiteral("On this computer") : QString::fromStdString(name);
    }
    switch (serverState_) {
        case ServerState::answers: return QStringLiteral("Server, answering");
        case ServerState::silent: return QStringLiteral("Server, not answering");
        case ServerState::notConfigured: return QStringLiteral("Server, not configured");
        case ServerState::checking: return QStringLiteral("Server, checking…");
        case ServerState::unknown: break;
    }
    return QStringLiteral("Server");
}

void AppStateModel::setRecognizer(const QString& choice) {
    RecognizerChoice chosen = RecognizerChoice::device;
    if (choice == QLatin1String("server")) chosen = RecognizerChoice::server;
    if (choice == QLatin1String("model")) chosen = RecognizerChoice::model;
    app_->setSelectedRecognizer(chosen);
    if (app_->selectedRecognizer().get() == RecognizerChoice::server) checkRecognitionServer();
}

void AppStateModel::checkRecognitionServer() {
    const auto server = workers_.transcriptionServer;
    if (!server || !server->isConfigured()) {
        serverState_ = ServerState::notConfigured;
        emit recognitionStatusChanged();
        return;
    }
    if (serverState_ == ServerState::checking) return;
    serverState_ = ServerState::checking;
    emit recognitionStatusChanged();
    spawn(*workers_.loop,
          [](std::shared_ptr<TranscriptionServer> asked, std::shared_ptr<bool> alive, AppStateModel* model) -> Task<void> {
              const TranscriptionServer::Probe probe = co_await asked->probe();
              if (!*alive) co_return;
              model->serverState_ = probe.answers ? ServerState::answers : ServerState::silent;
              emit model->recognitionStatusChanged();
          }(server, alive_, this));
}

QString AppStateModel::accessibilityAdvice() const {
    if (accessibility_) return {};
    return QString::fromStdString(workers_.keyboardMonitor->accessibilityAdvice());
}

QString AppStateModel::hotkeyProblem() const {
    const std::string problem = app_->platform().keyboardMonitor->hotkeyProblem();
    if (problem.empty()) return {};
    return QString::fromStdString("The hotkey cannot be watched here: " + problem);
}

QString AppStateModel::speechAdvice() const {
    // Denied or restricted: the recogniser's model did not load (asking again cannot change that).
    if (speechStatus_ != SpeechAuthorizationStatus::denied && speechStatus_ != SpeechAuthorizationStatus::restricted) return {};
    return QString::fromStdString(doctor::formatLine(doctor::speechModelCheck(false, {})));
}

QObject* AppStateModel::makeSignUpPage() {
    auto* page = new SignUpPageModel(app_);
    QQmlEngine::setObjectOwnership(page, QQmlEngine::JavaScriptOwnership);
    return page;
}

QObject* AppStateModel::makeAccountPage(QObject* view) {
    auto* page = new AccountPageModel(app_, *workers_.loop, view != nullptr ? qmlEngine(view) : nullptr);
    QQmlEngine::setObjectOwnership(page, QQmlEngine::JavaScriptOwnership);
    return page;
}

}  // namespace parlune
