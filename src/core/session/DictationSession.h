#pragma once

#include "core/runtime/EventLoop.h"
#include "core/runtime/Task.h"
#include "core/session/PlatformBundle.h"
#include "core/values/Values.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlune {

// What a dictation reads from the user's settings when it needs them, and where it records a
// cleaned text. AppState is the one in the application.
class DictationSettings {
public:
    virtual ~DictationSettings() = default;
    virtual std::vector<std::string> dictationWords() const = 0;
    // The style of the application at `appPath`; none: the default style.
    virtual WritingStyle dictationStyle(const std::optional<std::string>& appPath) const = 0;
    virtual ModelProvider dictationProvider() const = 0;
    // The cleaned text of a dictation, before it is inserted: the last transcription and the
    // statistics.
    virtual void recordDictation(const std::string& cleanedText) = 0;
};

// One hold-to-talk dictation after another: the press starts the recorder (after the media pause),
// the release leaves a stop pending for a moment, so that a quick re-press keeps the same
// recording, then stops the recorder, cleans the transcript and pastes it into the focused field.
// Runs on the main loop only.
class DictationSession : public std::enable_shared_from_this<DictationSession> {
public:
    static constexpr std::chrono::milliseconds stopDelay{300};
    static constexpr std::chrono::milliseconds insertDelay{50};
    static constexpr const char* shortcutLine = "⌨️ Hotkey held with another key — shortcut, not dictation";

    // The running tasks keep `settings` alive until they end.
    static std::shared_ptr<DictationSession> create(const PlatformBundle& platform, std::weak_ptr<DictationSettings> settings);
    DictationSession(const DictationSession&) = delete;
    DictationSession& operator=(const DictationSession&) = delete;

    // Hotkey press and release.
    void startDictation();
    void stopDictationAndInject();
    // Another key went down while the hotkey was held: the hold was the application's shortcut.
    // Nothing of it is inserted or counted; the media it paused play again.
    void endHoldAsShortcut();

    // The pending stop (none when no stop is pending or it has finished).
    const TaskHandle& stopTask() const { return stopTask_; }

    // Words of a cleaned text: pieces between U+0020 spaces, empty pieces dropped.
    static std::int64_t countWords(const std::string& text);

private:
    // One press that started a recording, and the tasks of that session.
    struct Recording {
        AsyncEvent started;  // set once the start task has finished (successfully or not)
    };

    DictationSession(const PlatformBundle& platform, std::weak_ptr<DictationSettings> settings);

    // `self` and `settings` stay alive for as long as the task runs.
    Task<void> runStart(std::shared_ptr<DictationSession> self, std::shared_ptr<DictationSettings> settings,
                        std::shared_ptr<Recording> recording);
    Task<void> runStop(std::shared_ptr<DictationSession> self, std::shared_ptr<DictationSettings> settings,
                       std::optional<std::string> precedingText, std::shared_ptr<Recording> recording);
    Task<void> runShortcutEnd(std::shared_ptr<DictationSession> self, std::shared_ptr<Recording> recording);
    // Hides the indicator, reads the field and leaves the stop pending.
    void beginStop();
    // Ends the recording; a start waits while this runs.
    Task<std::string> stopRecorder();

    EventLoop& loop_;
    std::weak_ptr<DictationSettings> settings_;
    std::shared_ptr<IDictationManager> dictationManager_;
    std::shared_ptr<IStatusIndicator> statusIndicator_;
    std::shared_ptr<IMediaController> mediaController_;
    std::shared_ptr<IDiffTracker> diffTracker_;
    std::shared_ptr<IAutoDictionaryNotifier> autoDictionaryNotifier_;
    std::shared_ptr<ITextInjector> textInjector_;
    std::shared_ptr<ITextProcessor> textProcessor_;
    std::shared_ptr<IWorkspace> workspace_;

    TaskHandle stopTask_;
    // The recording begun by the latest starting press; a stop ends this one.
    std::shared_ptr<Recording> currentRecording_;
    // The hold in progress (or the latest) took over a session whose stop its press cancelled.
    bool holdContinuesSession_ = false;
    // stopRecording calls still running; a new start waits until none is.
    int stopsInFlight_ = 0;
    std::optional<AsyncEvent> recorderIdle_;
};

}  // namespace parlune
