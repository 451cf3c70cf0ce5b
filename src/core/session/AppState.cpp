#include "core/session/AppState.h"

#include "core/log/Log.h"
#include "core/text/Text.h"

#include <algorithm>

namespace parlune {
namespace {

// A stored recogniser choice by its raw value; nothing for any other value.
std::optional<RecognizerChoice> recognizerChoiceFromRaw(const std::string& raw) {
    for (const auto choice : {RecognizerChoice::device, RecognizerChoice::server, RecognizerChoice::model}) {
        if (raw == rawValue(choice)) return choice;
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<AppState> AppState::create(PlatformBundle platform) {
    std::shared_ptr<AppState> state(new AppState(std::move(platform)));
    state->start();
    return state;
}

// Start-up, steps that need no reference to the finished object: initial values, the workers,
// and the stored settings.
AppState::AppState(PlatformBundle platform)
    : platform_(std::move(platform)),
      loop_(*platform_.loop),
      store_(*platform_.store),
      selectedHotkey_(platform_.defaultHotkey),
      profileImage_(platform_.applicationSupportFolder, platform_.supabaseClient) {
    if (auto raw = store_.string(selectedModelProviderKey)) {
        if (auto provider = modelProviderFromRaw(*raw)) selectedModelProvider_.set(*provider);
    }

    if (auto data = store_.data(selectedHotkeyKey)) {
        const std::string json(data->begin(), data->end());
        if (auto hotkey = RecordedHotkey::decode(json)) selectedHotkey_.set(*hotkey);
    }

    hasCompletedOnboarding_.set(store_.boolean(hasCompletedOnboardingKey));

    if (auto raw = store_.string(selectedRecognizerKey)) {
        if (auto choice = recognizerChoiceFromRaw(*raw)) selectedRecognizer_.set(*choice);
    }
    if (auto raw = store_.string(selectedSpeechModelKey)) selectedSpeechModel_.set(*raw);
    // Quietly: the catalogue that lists the model may still be on its way (a refresh follows it),
    // and a recording without the model says so itself.
    applyRecognizerChoice(false);

    // Not written back: the stored value is the one read, and another process may be changing it.
    if (auto raw = store_.string(selectedWritingStyleKey)) {
        if (auto style = writingStyleFromRaw(*raw)) selectedWritingStyle_.set(*style);
    }

    loadAppStyles();
    loadDictionary();
    loadWordStats();
    profileImage_.load();
}

void AppState::start() {
    session_ = DictationSession::create(platform_, std::static_pointer_cast<DictationSettings>(shared_from_this()));
    storeWatch_ = store_.watchChanges(loop_, [weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock()) self->reloadFromStore();
    });
    setupBindings();
    setupKeyboardMonitoring();
    setupDiffTracker();
}

AppState::~AppState() = default;

// ---- Property writes -------------------------------------------------------------------------

void AppState::setSelectedModelProvider(ModelProvider provider) {
    store_.setString(selectedModelProviderKey, std::string(rawValue(provider)));
    selectedModelProvider_.set(provider);
}

void AppState::setSelectedRecognizer(RecognizerChoice choice) {
    store_.setString(selectedRecognizerKey, rawValue(choice));
    selectedRecognizer_.set(choice);
    applyRecognizerChoice();
}

void AppState::setSelectedSpeechModel(const std::string& name) {
    store_.setString(selectedSpeechModelKey, name);
    selectedSpeechModel_.set(name);
    applyRecognizerChoice();
}

void AppState::refreshSpeechModel() { applyRecognizerChoice(); }

void AppState::applyRecognizerChoice(bool announce) {
    const std::string& name = selectedSpeechModel_.get();
    std::optional<SpeechModelLayout> layout;
    if (!name.empty() && platform_.installedSpeechModel) layout = platform_.installedSpeechModel(name);
    if (announce && selectedRecognizer_.get() == RecognizerChoice::model && !layout) {
        log::line(name.empty() ? std::string("⚠️ No speech model is chosen, dictation uses the on-device recognizer")
                               : "⚠️ The speech model " + name + " is not installed, dictation uses the on-device recognizer");
    }
    // The model first: when the choice turns to it, the model it loads is already the right one.
    platform_.dictationManager->setSpeechModel(std::move(layout));
    platform_.dictationManager->setRecognizerChoice(selectedRecognizer_.get());
}

void AppState::setSelectedHotkey(const RecordedHotkey& hotkey) {
    const std::string json = hotkey.encode();
    store_.setData(selectedHotkeyKey, Bytes(json.begin(), json.end()));
    selectedHotkey_.set(hotkey);
    platform_.keyboardMonitor->stopMonitoring();
    setupKeyboardMonitoring();
}

void AppState::setHasCompletedOnboarding(bool completed) {
    store_.setBoolean(hasCompletedOnboardingKey, completed);
    hasCompletedOnboarding_.set(completed);
}

void AppState::setOnboardingStep(int step) { onboardingStep_.set(step); }

void AppState::setSelectedWritingStyle(WritingStyle style) {
    store_.setString(selectedWritingStyleKey, std::string(rawValue(style)));
    selectedWritingStyle_.set(style);
}

void AppState::setDictionaryWords(std::vector<std::string> words) {
    dictionaryWords_.set(std::move(words));
    saveDictionary();
}

void AppState::setAppStyles(std::map<std::string, WritingStyle> styles) {
    appStyles_.set(std::move(styles));
    saveAppStyles();
}

void AppState::setLastTranscription(std::string text) { lastTranscription_.set(std::move(text)); }

void AppState::setProfileImage(std::optional<Bytes> image) { profileImage_.set(std::move(image)); }

WritingStyle AppState::dictationStyle(const std::optional<std::string>& appPath) const {
    return appPath ? styleForApp(*appPath) : selectedWritingStyle_.get();
}

void AppState::recordDictation(const std::string& cleanedText) {
    setLastTranscription(cleanedText);
    addWords(countWords(cleanedText));
}

// ---- Loading and saving ----------------------------------------------------------------------

namespace {

// The styles of a stored per-application map; nothing when it is missing or holds a value that is
// not a string (such a map is ignored whole). Unknown style names are dropped.
std::optional<std::map<std::string, WritingStyle>> usableStyles(const std::optional<nlohmann::json>& stored) {
    if (!stored || !stored->is_object()) return std::nullopt;
    std::map<std::string, WritingStyle> styles;
    for (const auto& [path, value] : stored->items()) {
        if (!value.is_string()) return std::nullopt;
        if (auto style = writingStyleFromRaw(value.get<std::string>())) styles.emplace(path, *style);
    }
    return styles;
}

nlohmann::json rawStyles(const std::map<std::string, WritingStyle>& styles) {
    nlohmann::json raw = nlohmann::json::object();
    for (const auto& [path, style] : styles) raw[path] = std::string(rawValue(style));
    return raw;
}

}  // namespace

void AppState::loadAppStyles() {
    // The cleaned map replaces the stored one, decided on what is stored when it is written.
    const auto result = store_.update(appStylesKey, [](const std::optional<nlohmann::json>& stored) {
        const auto styles = usableStyles(stored);
        return styles ? std::optional<nlohmann::json>(rawStyles(*styles)) : stored;
    });
    if (auto styles = usableStyles(result.value)) appStyles_.set(std::move(*styles));
}

void AppState::saveAppStyles() {
    std::map<std::string, nlohmann::json> raw;
    for (const auto& [path, style] : appStyles_.get()) raw.emplace(path, std::string(rawValue(style)));
    store_.setDictionary(appStylesKey, raw);
}

std::vector<std::string> AppState::usableWords(const std::optional<nlohmann::json>& stored, std::string* problem) {
    std::vector<std::string> words;
    if (!stored) return words;
    if (!stored->is_array()) {
        if (problem != nullptr) *problem = std::string("holds ") + stored->type_name() + ", not a list of words; left it out";
        return words;
    }
    std::string dropped;
    for (std::size_t index = 0; index < stored->size(); ++index) {
        const auto& element = (*stored)[index];
        if (element.is_string()) {
            words.push_back(element.get<std::string>());
        } else {
            dropped += (dropped.empty() ? "" : ", ") + std::to_string(index + 1) + " (" + element.type_name() + ")";
        }
    }
    if (problem != nullptr && !dropped.empty()) {
        *problem = "element " + dropped + " is not a word; left it out and kept the " + std::to_string(words.size()) +
                   " others";
    }
    return words;
}

void AppState::loadDictionary() {
    std::string problem;
    usableWords(store_.value(dictionaryKey), &problem);
    if (!problem.empty()) store_.setAside(dictionaryKey, problem);
    // Written back (an empty list on a first run, the usable words after a bad element) only when
    // that changes what is stored at the moment of writing.
    const auto result = store_.update(dictionaryKey, [](const std::optional<nlohmann::json>& stored) {
        return std::optional<nlohmann::json>(usableWords(stored));
    });
    dictionaryWords_.set(usableWords(result.value));
}

void AppState::saveDictionary() { store_.setStringArray(dictionaryKey, dictionaryWords_.get()); }

void AppState::loadWordStats() {
    const auto total = store_.value(totalWordsKey);
    if (total && !total->is_number()) store_.setAside(totalWordsKey, std::string("holds ") + total->type_name() + ", not a number; counting from 0");
    const auto saved = store_.value(timeSavedKey);
    if (saved && !saved->is_number()) store_.setAside(timeSavedKey, std::string("holds ") + saved->type_name() + ", not a number; counting from 0");
    totalWords_.set(store_.integer(totalWordsKey).value_or(0));
    timeSavedSeconds_.set(store_.real(timeSavedKey).value_or(0.0));
}

void AppState::reloadFromStore() {
    const auto provider = modelProviderFromRaw(store_.string(selectedModelProviderKey).value_or(""));
    const ModelProvider newProvider = provider.value_or(ModelProvider::appleFoundation);
    if (newProvider != selectedModelProvider_.get()) selectedModelProvider_.set(newProvider);

    RecordedHotkey hotkey = platform_.defaultHotkey;
    if (auto data = store_.data(selectedHotkeyKey)) {
        if (auto decoded = RecordedHotkey::decode(std::string(data->begin(), data->end()))) hotkey = *decoded;
    }
    if (!(hotkey == selectedHotkey_.get())) {
        selectedHotkey_.set(hotkey);
        platform_.keyboardMonitor->stopMonitoring();
        setupKeyboardMonitoring();
    }

    const bool onboarded = store_.boolean(hasCompletedOnboardingKey);
    if (onboarded != hasCompletedOnboarding_.get()) hasCompletedOnboarding_.set(onboarded);

    const std::string speechModel = store_.string(selectedSpeechModelKey).value_or("");
    const auto recognizer =
        recognizerChoiceFromRaw(store_.string(selectedRecognizerKey).value_or("")).value_or(RecognizerChoice::device);
    if (speechModel != selectedSpeechModel_.get() || recognizer != selectedRecognizer_.get()) {
        if (speechModel != selectedSpeechModel_.get()) selectedSpeechModel_.set(speechModel);
        if (recognizer != selectedRecognizer_.get()) selectedRecognizer_.set(recognizer);
        applyRecognizerChoice();
    }

    if (auto raw = store_.string(selectedWritingStyleKey)) {
        if (auto style = writingStyleFromRaw(*raw); style && *style != selectedWritingStyle_.get()) selectedWritingStyle_.set(*style);
    }
    auto styles = usableStyles(store_.value(appStylesKey)).value_or(std::map<std::string, WritingStyle>{});
    if (styles != appStyles_.get()) appStyles_.set(std::move(styles));
    auto words = usableWords(store_.value(dictionaryKey));
    if (words != dictionaryWords_.get()) dictionaryWords_.set(std::move(words));

    const auto total = store_.integer(totalWordsKey).value_or(0);
    if (total != totalWords_.get()) totalWords_.set(total);
    const auto saved = store_.real(timeSavedKey).value_or(0.0);
    if (saved != timeSavedSeconds_.get()) timeSavedSeconds_.set(saved);
}

void AppState::setupBindings() {
    cancellables_.push_back(bindAsync(loop_, platform_.dictationManager->isRecording(),
                                      weakly(shared_from_this(), [](AppState& self, bool recording) {
                                          self.isRecording_.set(recording);
                                      })));
}

void AppState::setupDiffTracker() {
    platform_.diffTracker->setOnCorrectionDetected(
        weakly(shared_from_this(), [](AppState& self, const std::string& original, const std::string& corrected) {
            self.handleCorrection(original, corrected);
        }));
}

// ---- Operations ------------------------------------------------------------------------------

bool AppState::addDictionaryWord(const std::string& word) {
    const std::string trimmed = trimWhitespaceAndNewlines(word);
    if (trimmed.empty()) return true;
    const auto result = store_.update(dictionaryKey, [&](const std::optional<nlohmann::json>& stored) {
        std::vector<std::string> words = usableWords(stored);
        if (std::find(words.begin(), words.end(), trimmed) != words.end()) return stored;
        words.insert(words.begin(), trimmed);
        return std::optional<nlohmann::json>(words);
    });
    dictionaryWords_.set(usableWords(result.value));
    return result.saved;
}

bool AppState::hasDictionaryWord(const std::string& word) const {
    const std::string trimmed = trimWhitespaceAndNewlines(word);
    const auto& words = dictionaryWords_.get();
    return std::find(words.begin(), words.end(), trimmed) != words.end();
}

bool AppState::removeDictionaryWord(const std::string& word) {
    const auto result = store_.update(dictionaryKey, [&](const std::optional<nlohmann::json>& stored) {
        std::vector<std::string> words = usableWords(stored);
        if (std::find(words.begin(), words.end(), word) == words.end()) return stored;
        std::erase(words, word);
        return std::optional<nlohmann::json>(words);
    });
    dictionaryWords_.set(usableWords(result.value));
    return result.saved;
}

WritingStyle AppState::styleForApp(const std::string& appPath) const {
    const auto& styles = appStyles_.get();
    auto found = styles.find(appPath);
    return found != styles.end() ? found->second : selectedWritingStyle_.get();
}

void AppState::setStyleForApp(const std::string& appPath, WritingStyle style) {
    const auto result = store_.update(appStylesKey, [&](const std::optional<nlohmann::json>& stored) {
        auto styles = usableStyles(stored).value_or(std::map<std::string, WritingStyle>{});
        styles[appPath] = style;
        return std::optional<nlohmann::json>(rawStyles(styles));
    });
    appStyles_.set(usableStyles(result.value).value_or(std::map<std::string, WritingStyle>{{appPath, style}}));
}

void AppState::addWords(std::int64_t count) {
    // Grown from the stored totals, so another process's additions are not undone.
    const auto total = store_.update(totalWordsKey, [&](const std::optional<nlohmann::json>& stored) {
        const std::int64_t base = stored && stored->is_number() ? SettingsStore::integerValue(*stored).value_or(0) : totalWords_.get();
        return std::optional<nlohmann::json>(base + count);
    });
    const auto saved = store_.update(timeSavedKey, [&](const std::optional<nlohmann::json>& stored) {
        const double base = stored && stored->is_number() ? stored->get<double>() : timeSavedSeconds_.get();
        return std::optional<nlohmann::json>(base + static_cast<double>(count) * secondsSavedPerWord);
    });
    totalWords_.set(total.value && total.value->is_number_integer() ? total.value->get<std::int64_t>() : totalWords_.get() + count);
    timeSavedSeconds_.set(saved.value && saved.value->is_number() ? saved.value->get<double>()
                                                                   : timeSavedSeconds_.get() + static_cast<double>(count) * secondsSavedPerWord);
}

// ---- Auto-dictionary handler -----------------------------------------------------------------

std::string AppState::stripSurroundingPunctuation(const std::string& word) {
    const auto points = codePoints(word);
    auto isStripped = [](char32_t c) {
        return isUnicodePunctuation(c) || c == U',' || c == U'.' || c == U';' || c == U':' || c == U'!' || c == U'?';
    };
    auto begin = points.begin();
    auto end = points.end();
    while (begin != end && isStripped(*begin)) ++begin;
    while (end != begin && isStripped(*(end - 1))) --end;
    std::string result;
    for (auto it = begin; it != end; ++it) result += fromCodePoint(*it);
    return result;
}

void AppState::handleCorrection(const std::string& original, const std::string& corrected) {
    // "(read" and "“Quote”" are the words read and Quote: the spell check and the dictionary see
    // the bare word.
    const std::string word = stripSurroundingPunctuation(corrected);
    if (word.empty()) return;
    log::line("📖 Auto-dictionary: '" + original + "' -> '" + word + "'");
    if (hasDictionaryWord(word)) {
        log::line("📖 Auto-dictionary: '" + word + "' is already in the dictionary, skipping");
        return;
    }
    if (platform_.spellChecker && platform_.spellChecker->isKnownEnglishWord(word)) {
        log::line("📖 Auto-dictionary: '" + word + "' is a known English word, skipping");
        return;
    }
    platform_.autoDictionaryNotifier->suggest(word, [weakSelf = weak_from_this(), word] {
        if (auto self = weakSelf.lock()) self->addDictionaryWord(word);
        log::line("📖 Auto-dictionary: added '" + word + "' to dictionary");
    });
}

// ---- The dictation session -------------------------------------------------------------------

void AppState::setupKeyboardMonitoring() {
    auto& monitor = *platform_.keyboardMonitor;
    if (!monitor.hasAccessibilityPermission()) monitor.requestAccessibilityPermission();
    // The reports only schedule the session's work as new jobs on the loop.
    auto schedule = [this](void (AppState::*operation)()) {
        return [weakSelf = weak_from_this(), loop = &loop_, operation] {
            loop->post([weakSelf, operation] {
                if (auto self = weakSelf.lock()) ((*self).*operation)();
            });
        };
    };
    monitor.setOnKeyDown(schedule(&AppState::startDictation));
    monitor.setOnKeyUp(schedule(&AppState::stopDictationAndInject));
    monitor.setOnOtherKeyWhileHeld(schedule(&AppState::endHoldAsShortcut));
    monitor.startMonitoring(selectedHotkey_.get());
}

}  // namespace parlune
