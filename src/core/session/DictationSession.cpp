#include "core/session/DictationSession.h"

#include "core/log/Log.h"
#include "core/text/Text.h"

namespace parlune {

std::shared_ptr<DictationSession> DictationSession::create(const PlatformBundle& platform,
                                                           std::weak_ptr<DictationSettings> settings) {
    return std::shared_ptr<DictationSession>(new DictationSession(platform, std::move(settings)));
}

DictationSession::DictationSession(const PlatformBundle& platform, std::weak_ptr<DictationSettings> settings)
    : loop_(*platform.loop),
      settings_(std::move(settings)),
      dictationManager_(platform.dictationManager),
      statusIndicator_(platform.statusIndicator),
      mediaController_(platform.mediaController),
      diffTracker_(platform.diffTracker),
      autoDictionaryNotifier_(platform.autoDictionaryNotifier),
      textInjector_(platform.textInjector),
      textProcessor_(platform.textProcessor),
      workspace_(platform.workspace) {}

std::int64_t DictationSession::countWords(const std::string& text) {
    std::int64_t count = 0;
    bool inWord = false;
    for (char c : text) {
        if (c == ' ') {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++count;
        }
    }
    return count;
}

void DictationSession::startDictation() {
    if (stopTask_ && !stopTask_.isCancelled()) {
        log::line("🎙️ Hotkey down — cancelling pending stop, keeping session alive");
        stopTask_.cancel();
        stopTask_ = TaskHandle();
        holdContinuesSession_ = true;
        statusIndicator_->show();
        return;
    }
    log::line("🎙️ Hotkey down — starting dictation");
    holdContinuesSession_ = false;
    diffTracker_->stopTracking();
    autoDictionaryNotifier_->dismiss();
    statusIndicator_->show();
    currentRecording_ = std::make_shared<Recording>();
    auto settings = settings_.lock();
    if (!settings) return;  // the application is shutting down
    spawn(loop_, runStart(shared_from_this(), std::move(settings), currentRecording_));
}

Task<void> DictationSession::runStart([[maybe_unused]] std::shared_ptr<DictationSession> self,
                                      std::shared_ptr<DictationSettings> settings, std::shared_ptr<Recording> recording) {
    // A recorder that an earlier session is still stopping must be down before this one starts.
    while (stopsInFlight_ > 0 && recorderIdle_) {
        AsyncEvent idle = *recorderIdle_;
        co_await idle;
    }
    co_await mediaController_->pauseIfPlaying();
    co_await dictationManager_->startRecording(settings->dictationWords());
    if (auto error = dictationManager_->errorMessage()) {
        log::line("❌ Dictation start error: " + *error);
    }
    recording->started.resolve(Done{});
}

void DictationSession::stopDictationAndInject() {
    log::line("🎙️ Hotkey up — stopping dictation");
    beginStop();
}

void DictationSession::endHoldAsShortcut() {
    log::line(shortcutLine);
    if (holdContinuesSession_) {
        // The press kept an earlier dictation going: that one ends here, as at a release.
        beginStop();
        return;
    }
    statusIndicator_->hide();
    spawn(loop_, runShortcutEnd(shared_from_this(), currentRecording_));
}

// `self` keeps the session alive for as long as the task runs.
Task<void> DictationSession::runShortcutEnd([[maybe_unused]] std::shared_ptr<DictationSession> self,
                                            std::shared_ptr<Recording> recording) {
    if (recording && !recording->started.isResolved()) co_await recording->started;
    co_await stopRecorder();  // what it heard is no dictation
    mediaController_->resumeIfNeeded();
}

Task<std::string> DictationSession::stopRecorder() {
    ++stopsInFlight_;
    if (!recorderIdle_ || recorderIdle_->isResolved()) recorderIdle_.emplace();
    std::string transcript = co_await dictationManager_->stopRecording();
    if (--stopsInFlight_ == 0) recorderIdle_->resolve(Done{});
    co_return transcript;
}

void DictationSession::beginStop() {
    statusIndicator_->hide();
    std::optional<std::string> precedingText = textInjector_->readPrecedingText();
    log::line("📋 Preceding field text: " + (precedingText ? lastCharacters(*precedingText, 80) : std::string("nil")));
    auto settings = settings_.lock();
    if (!settings) return;  // the application is shutting down
    stopTask_ = spawn(loop_, runStop(shared_from_this(), std::move(settings), std::move(precedingText), currentRecording_));
}

Task<void> DictationSession::runStop([[maybe_unused]] std::shared_ptr<DictationSession> self,
                                     std::shared_ptr<DictationSettings> settings, std::optional<std::string> precedingText,
                                     std::shared_ptr<Recording> recording) {
    const TaskContext task = co_await thisTask();
    if (!co_await sleepFor(stopDelay)) co_return;

    // The start of this session may still be waiting for the media pause: let it begin its
    // recording first, so that this stop ends that recording rather than finding nothing.
    if (recording && !recording->started.isResolved()) co_await recording->started;

    const std::string rawTranscript = co_await stopRecorder();

    log::line("📝 Raw transcription (" + std::to_string(characterCount(rawTranscript)) +
              " chars): " + rawTranscript);
    if (task.isCancelled()) co_return;

    if (rawTranscript.empty()) {
        log::line("⚠️ No transcription captured — nothing to inject");
        mediaController_->resumeIfNeeded();
        stopTask_ = TaskHandle();
        co_return;
    }

    // The application in front now, once the recogniser has finished, not at the press.
    const WritingStyle style = settings->dictationStyle(workspace_->frontmostApplicationPath());
    const ModelProvider provider = settings->dictationProvider();
    std::vector<std::string> words = settings->dictationWords();

    std::string cleaned = co_await textProcessor_->processText(rawTranscript, provider, style, std::move(words), precedingText);

    settings->recordDictation(cleaned);
    log::line("💉 Injecting processed text (" + std::to_string(characterCount(cleaned)) + " chars)");

    if (!co_await sleepFor(insertDelay)) co_return;

    textInjector_->injectTextViaPasteboard(cleaned);
    diffTracker_->startTracking(cleaned, precedingText.value_or(std::string()) + cleaned);
    mediaController_->resumeIfNeeded();
    stopTask_ = TaskHandle();
}

}  // namespace parlune
