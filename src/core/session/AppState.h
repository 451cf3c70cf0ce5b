#pragma once

#include "core/account/ProfileImage.h"
#include "core/runtime/Property.h"
#include "core/runtime/Task.h"
#include "core/session/DictationSession.h"
#include "core/session/PlatformBundle.h"
#include "core/values/Values.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlune {

// The one long-lived, observable application state: the user's settings (each written to the
// store the moment it changes), the usage statistics, the profile picture, and the dictation
// session, which it wires to the hotkey. Everything runs on the main loop.
class AppState : public std::enable_shared_from_this<AppState>, public DictationSettings {
public:
    static constexpr const char* dictionaryKey = "userDictionary";
    static constexpr const char* appStylesKey = "appWritingStyles";
    static constexpr const char* totalWordsKey = "totalWords";
    static constexpr const char* timeSavedKey = "timeSavedSeconds";
    static constexpr const char* selectedModelProviderKey = "selectedModelProvider";
    static constexpr const char* selectedHotkeyKey = "selectedHotkey";
    static constexpr const char* hasCompletedOnboardingKey = "hasCompletedOnboarding";
    static constexpr const char* selectedWritingStyleKey = "selectedWritingStyle";
    static constexpr const char* selectedRecognizerKey = "selectedRecognizer";
    static constexpr const char* selectedSpeechModelKey = "selectedSpeechModel";

    static constexpr std::chrono::milliseconds stopDelay = DictationSession::stopDelay;
    static constexpr std::chrono::milliseconds insertDelay = DictationSession::insertDelay;
    static constexpr double secondsSavedPerWord = 1.5;

    // Loads the settings, wires the workers and starts the hotkey monitor.
    static std::shared_ptr<AppState> create(PlatformBundle platform);
    ~AppState() override;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Observable state. Settings change only through the setters below.
    const Property<bool>& isRecording() const { return isRecording_; }
    const Property<std::string>& lastTranscription() const { return lastTranscription_; }
    const Property<ModelProvider>& selectedModelProvider() const { return selectedModelProvider_; }
    const Property<RecordedHotkey>& selectedHotkey() const { return selectedHotkey_; }
    const Property<std::optional<Bytes>>& profileImage() const { return profileImage_.image(); }
    const Property<bool>& hasCompletedOnboarding() const { return hasCompletedOnboarding_; }
    const Property<int>& onboardingStep() const { return onboardingStep_; }
    const Property<WritingStyle>& selectedWritingStyle() const { return selectedWritingStyle_; }
    const Property<std::vector<std::string>>& dictionaryWords() const { return dictionaryWords_; }
    const Property<std::map<std::string, WritingStyle>>& appStyles() const { return appStyles_; }
    const Property<std::int64_t>& totalWords() const { return totalWords_; }
    const Property<double>& timeSavedSeconds() const { return timeSavedSeconds_; }
    const Property<RecognizerChoice>& selectedRecognizer() const { return selectedRecognizer_; }
    // The neural speech model chosen by name (a catalogue entry); empty when none was chosen. Set
    // only once the model is installed.
    const Property<std::string>& selectedSpeechModel() const { return selectedSpeechModel_; }

    // Property writes; each persisted setting is in the store before the call returns.
    void setSelectedModelProvider(ModelProvider provider);
    void setSelectedHotkey(const RecordedHotkey& hotkey);  // also restarts the hotkey monitor
    void setHasCompletedOnboarding(bool completed);
    void setOnboardingStep(int step);
    void setSelectedWritingStyle(WritingStyle style);
    void setDictionaryWords(std::vector<std::string> words);
    void setAppStyles(std::map<std::string, WritingStyle> styles);
    void setLastTranscription(std::string text);
    void setProfileImage(std::optional<Bytes> image);
    void setSelectedRecognizer(RecognizerChoice choice);  // also tells the dictation manager
    void setSelectedSpeechModel(const std::string& name);  // also tells the dictation manager
    // The installed speech models changed (a download finished, a model was removed, another
    // catalogue was loaded): the dictation manager gets the chosen model as it now lies.
    void refreshSpeechModel();

    // Operations. The dictionary, the per-application styles and the statistics are changed from
    // what is stored at that moment, so changes other processes made meanwhile are kept. The
    // dictionary operations return false when the change could not be saved (it then lives in
    // memory only).
    bool addDictionaryWord(const std::string& word);
    // Whether the custom dictionary holds the word (compared as addDictionaryWord compares it).
    bool hasDictionaryWord(const std::string& word) const;
    bool removeDictionaryWord(const std::string& word);
    WritingStyle styleForApp(const std::string& appPath) const;
    void setStyleForApp(const std::string& appPath, WritingStyle style);
    void addWords(std::int64_t count);

    // The dictation session: hotkey press and release.
    void startDictation() { session_->startDictation(); }
    void stopDictationAndInject() { session_->stopDictationAndInject(); }
    // Another key went down while the hotkey was held: the hold was the application's shortcut.
    // Nothing of it is inserted or counted; the media it paused play again.
    void endHoldAsShortcut() { session_->endHoldAsShortcut(); }
    void setupKeyboardMonitoring();

    static constexpr const char* shortcutLine = DictationSession::shortcutLine;

    // The auto-dictionary's handler for a correction the tracker reported.
    void handleCorrection(const std::string& original, const std::string& corrected);
    // The word without Unicode punctuation at either end; symbols such as $ or + stay.
    static std::string stripSurroundingPunctuation(const std::string& word);

    // Words of a cleaned text: pieces between U+0020 spaces, empty pieces dropped.
    static std::int64_t countWords(const std::string& text) { return DictationSession::countWords(text); }

    // The profile picture: `jpeg` (a 256 x 256 JPEG made by the account page) becomes the shown
    // picture and is written to the picture file; failures to write are silent.
    void saveProfileImage(Bytes jpeg) { profileImage_.save(std::move(jpeg)); }
    // Saves the picture, then stores it in the backend as avatars/<USER-ID>/avatar.jpg.
    Task<void> uploadProfileImage(Bytes jpeg) { return profileImage_.upload(std::move(jpeg)); }
    const std::shared_ptr<SupabaseClient>& supabaseClient() const { return profileImage_.client(); }
    // The user identifier as an object path takes it: upper-case hexadecimal with hyphens.
    static std::string avatarPath(const std::string& userId) { return ProfileImage::avatarPath(userId); }

    // The pending stop (none when no stop is pending or it has finished).
    const TaskHandle& stopTask() const { return session_->stopTask(); }
    const PlatformBundle& platform() const { return platform_; }
    std::filesystem::path profileImageFilePath() const { return profileImage_.filePath(); }

    // What the dictation session reads and records.
    std::vector<std::string> dictationWords() const override { return dictionaryWords_.get(); }
    WritingStyle dictationStyle(const std::optional<std::string>& appPath) const override;
    ModelProvider dictationProvider() const override { return selectedModelProvider_.get(); }
    void recordDictation(const std::string& cleanedText) override;

private:
    explicit AppState(PlatformBundle platform);
    void start();

    void loadAppStyles();
    void saveAppStyles();
    void loadDictionary();
    void saveDictionary();
    void loadWordStats();
    // Takes over what other processes stored; writes nothing.
    void reloadFromStore();
    // The words of a stored dictionary value; unusable elements are left out, and named in
    // `problem` when given.
    static std::vector<std::string> usableWords(const std::optional<nlohmann::json>& stored, std::string* problem = nullptr);
    void setupBindings();
    void setupDiffTracker();
    // Tells the dictation manager the chosen recogniser and the installed model it uses; with
    // `announce`, a log line when the choice is a model that is not installed.
    void applyRecognizerChoice(bool announce = true);

    PlatformBundle platform_;
    EventLoop& loop_;
    SettingsStore& store_;

    Property<bool> isRecording_{false};
    Property<std::string> lastTranscription_;
    Property<ModelProvider> selectedModelProvider_{ModelProvider::appleFoundation};
    Property<RecordedHotkey> selectedHotkey_;
    ProfileImage profileImage_;
    Property<bool> hasCompletedOnboarding_{false};
    Property<int> onboardingStep_{0};
    Property<WritingStyle> selectedWritingStyle_{WritingStyle::casual};
    Property<std::vector<std::string>> dictionaryWords_;
    Property<std::map<std::string, WritingStyle>> appStyles_;
    Property<std::int64_t> totalWords_{0};
    Property<double> timeSavedSeconds_{0.0};
    Property<RecognizerChoice> selectedRecognizer_{RecognizerChoice::device};
    Property<std::string> selectedSpeechModel_;

    std::vector<Subscription> cancellables_;
    Subscription storeWatch_;
    std::shared_ptr<DictationSession> session_;
};

}  // namespace parlune
