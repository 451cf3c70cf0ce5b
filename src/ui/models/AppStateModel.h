#pragma once

#include "core/runtime/Property.h"
#include "core/session/AppState.h"
#include "ui/models/PagesModel.h"
#include "ui/models/ViewWorkers.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace parlune {

// What the views read from AppState and its workers, as Qt properties that follow every change.
class AppStateModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QString lastTranscription READ lastTranscription NOTIFY lastTranscriptionChanged)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged)
    Q_PROPERTY(int onboardingStep READ onboardingStep NOTIFY onboardingStepChanged)
    Q_PROPERTY(qint64 totalWords READ totalWords NOTIFY totalWordsChanged)
    Q_PROPERTY(bool speechAuthorized READ speechAuthorized NOTIFY speechAuthorizedChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY hasAccessibilityPermissionChanged)
    // While a permission is missing and asking cannot grant it on this desktop: what to do (the
    // line `parlune doctor` gives); empty otherwise.
    Q_PROPERTY(QString accessibilityAdvice READ accessibilityAdvice NOTIFY hasAccessibilityPermissionChanged)
    Q_PROPERTY(QString speechAdvice READ speechAdvice NOTIFY speechAuthorizedChanged)
    // Why the hotkey cannot be watched on this desktop, and the source's reason; empty when it can.
    Q_PROPERTY(QString hotkeyProblem READ hotkeyProblem NOTIFY hasAccessibilityPermissionChanged)
    Q_PROPERTY(QObject* pages READ pages CONSTANT)
    Q_PROPERTY(QString recognizer READ recognizer NOTIFY recognizerChanged)
    Q_PROPERTY(QString recognitionStatus READ recognitionStatus NOTIFY recognitionStatusChanged)
    // The speech models of the Recognition row (a SpeechModelsModel); null until the application sets it.
    Q_PROPERTY(QObject* speechModels READ speechModels NOTIFY speechModelsChanged)

public:
    // `workers`: the ones `app` was made with, which the views ask directly.
    AppStateModel(std::shared_ptr<AppState> app, ViewWorkers workers, QObject* parent = nullptr);
    ~AppStateModel() override;

    bool isRecording() const { return app_->isRecording().get(); }
    QString lastTranscription() const { return QString::fromStdString(app_->lastTranscription().get()); }
    bool hasCompletedOnboarding() const { return app_->hasCompletedOnboarding().get(); }
    int onboardingStep() const { return app_->onboardingStep().get(); }
    qint64 totalWords() const { return app_->totalWords().get(); }
    bool speechAuthorized() const { return speechStatus_ == SpeechAuthorizationStatus::authorized; }
    bool hasAccessibilityPermission() const { return accessibility_; }
    QString accessibilityAdvice() const;
    QString speechAdvice() const;
    QString hotkeyProblem() const;

    Q_INVOKABLE void setHasCompletedOnboarding(bool completed) { app_->setHasCompletedOnboarding(completed); }

    // Who gives the final transcript: "device" or "server"; and a line that says it, with whether
    // the transcription server answers.
    QString recognizer() const { return QString::fromUtf8(rawValue(app_->selectedRecognizer().get())); }
    QString recognitionStatus() const;
    Q_INVOKABLE void setRecognizer(const QString& choice);
    // Asks the transcription server whether it answers; the status line follows the answer.
    Q_INVOKABLE void checkRecognitionServer();

    // The sign-in and account pages' own state, one object per shown page (owned by the caller's
    // JavaScript; the account page registers its image provider with the view's engine).
    Q_INVOKABLE QObject* makeSignUpPage();
    Q_INVOKABLE QObject* makeAccountPage(QObject* view);

    QObject* speechModels() const { return speechModels_; }
    void setSpeechModels(QObject* models) {
        speechModels_ = models;
        emit speechModelsChanged();
    }

    AppState& app() const { return *app_; }
    PagesModel* pages() const { return pages_; }

signals:
    void isRecordingChanged();
    void lastTranscriptionChanged();
    void hasCompletedOnboardingChanged();
    void onboardingStepChanged();
    void totalWordsChanged();
    void speechAuthorizedChanged();
    void hasAccessibilityPermissionChanged();
    void recognizerChanged();
    void recognitionStatusChanged();
    void speechModelsChanged();

private:
    std::shared_ptr<AppState> app_;
    ViewWorkers workers_;
    SpeechAuthorizationStatus speechStatus_;
    bool accessibility_;
    std::vector<Subscription> subscriptions_;
    PagesModel* pages_;  // a child
    QObject* speechModels_ = nullptr;  // not owned
    enum class ServerState { unknown, checking, answers, silent, notConfigured };
    ServerState serverState_ = ServerState::unknown;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace parlune
