// The chosen recogniser and speech model, from the settings through AppState to a real dictation
// manager whose neural recognisers are fakes: which model is loaded, and that the one before is let go.

#include "core/speech/DictationManager.h"
#include "fakes/FakeSpeech.h"
#include "fakes/SessionHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include <functional>
#include <map>

using namespace parlune;
using namespace parlune::fakes;
using nlohmann::json;

namespace {

SpeechModelLayout layoutIn(const std::string& folder) {
    SpeechModelLayout layout;
    layout.folder = folder;
    layout.tokens = folder + "/tokens.txt";
    return layout;
}

// Settings in memory that another process may change: the change is announced as the settings
// file's watch announces it.
class SharedStore final : public SettingsStore {
public:
    explicit SharedStore(json initial) : values_(std::move(initial)) {}
    std::optional<json> value(std::string_view key) const override {
        const auto found = values_.find(std::string(key));
        if (found == values_.end()) return std::nullopt;
        return *found;
    }
    void setValue(std::string_view key, json value) override { values_[std::string(key)] = std::move(value); }
    void remove(std::string_view key) override { values_.erase(std::string(key)); }
    json snapshot() const override { return values_; }
    Subscription watchChanges(EventLoop&, std::function<void()> changed) override {
        changed_ = std::move(changed);
        return {};
    }
    void changeElsewhere(const std::string& key, json value) {
        values_[key] = std::move(value);
        if (changed_) changed_();
    }

private:
    json values_;
    std::function<void()> changed_;
};

struct ModelChoice {
    explicit ModelChoice(json stored, std::map<std::string, SpeechModelLayout> installedModels)
        : installed(std::move(installedModels)) {
        store = std::make_shared<SharedStore>(std::move(stored));
        manager = DictationManager::create(h.loop, builtIn, std::make_shared<FakeAudioEngine>(),
                                           std::make_shared<FakeMicrophonePermission>());
        manager->setModelRecognizerFactory([this](const SpeechModelLayout& layout) {
            auto made = std::make_shared<FakeSpeechRecognizer>();
            loads.push_back(layout.folder);
            neural.emplace_back(made, layout.folder);
            return made;
        });
        auto platform = h.bundle();
        platform.store = store;
        platform.dictationManager = manager;
        platform.installedSpeechModel = [this](const std::string& name) -> std::optional<SpeechModelLayout> {
            const auto found = installed.find(name);
            if (found == installed.end()) return std::nullopt;
            return found->second;
        };
        app = AppState::create(platform);
        h.loop.runUntilIdle();
    }

    // The folder of the neural recogniser the manager keeps warm; "" when none.
    std::string loaded() const {
        for (const auto& [weak, folder] : neural) {
            if (auto alive = weak.lock(); alive && alive == manager->modelRecognizer()) return folder;
        }
        return manager->modelRecognizer() ? "?" : "";
    }
    // Neural recognisers still alive anywhere.
    long alive() const {
        return std::count_if(neural.begin(), neural.end(), [](const auto& entry) { return !entry.first.expired(); });
    }

    SessionHarness h;
    std::shared_ptr<SharedStore> store;
    std::map<std::string, SpeechModelLayout> installed;
    std::shared_ptr<FakeSpeechRecognizer> builtIn = std::make_shared<FakeSpeechRecognizer>();
    std::shared_ptr<DictationManager> manager;
    std::vector<std::string> loads;
    std::vector<std::pair<std::weak_ptr<FakeSpeechRecognizer>, std::string>> neural;
    std::shared_ptr<AppState> app;
};

}  // namespace

// At start the choice is applied quietly: the catalogue that lists the model may still be loading
// (its refresh speaks), and a recording without the model says so itself.
TEST(SpeechModelChoice, TheStoredChoiceLoadsTheInstalledModelAtStart) {
    const struct {
        json stored;
        std::string loaded;
        RecognizerChoice choice;
    } cases[] = {
        {{{"selectedRecognizer", "model"}, {"selectedSpeechModel", "small"}}, "/m/small", RecognizerChoice::model},
        {{{"selectedRecognizer", "model"}, {"selectedSpeechModel", "large"}}, "", RecognizerChoice::model},
        {{{"selectedRecognizer", "model"}}, "", RecognizerChoice::model},
        {{{"selectedRecognizer", "device"}, {"selectedSpeechModel", "small"}}, "", RecognizerChoice::device},
        {{{"selectedRecognizer", "server"}, {"selectedSpeechModel", "small"}}, "", RecognizerChoice::server},
        {{{"selectedRecognizer", "Model"}, {"selectedSpeechModel", "small"}}, "", RecognizerChoice::device},
    };
    for (const auto& c : cases) {
        ModelChoice f(c.stored, {{"small", layoutIn("/m/small")}});
        EXPECT_EQ(f.loaded(), c.loaded) << c.stored;
        EXPECT_EQ(f.loads.size(), c.loaded.empty() ? 0u : 1u) << c.stored << ": loaded once, or not at all";
        EXPECT_EQ(f.manager->recognizerChoice(), c.choice) << c.stored;
        for (const auto& line : f.h.log.lines()) EXPECT_TRUE(line.starts_with("Loading the speech model")) << line;
    }
}

// Each step changes a setting or the installed models, and the manager follows: one model warm at
// a time, none unless the choice is a model that is installed.
TEST(SpeechModelChoice, TheManagerFollowsTheSettingsDownloadsAndRemovals) {
    ModelChoice f({{"selectedRecognizer", "device"}}, {{"small", layoutIn("/m/small")}});
    const std::string notInstalled = "⚠️ The speech model large is not installed, dictation uses the on-device recognizer";
    const struct {
        const char* step;
        std::function<void(ModelChoice&)> act;
        std::string loaded;
        RecognizerChoice choice;
        std::vector<std::string> logged = {};  // besides the manager's "Loading the speech model" lines
    } steps[] = {
        {"an installed model chosen", [](ModelChoice& c) {
             c.app->setSelectedSpeechModel("small");
             c.app->setSelectedRecognizer(RecognizerChoice::model);
         }, "/m/small", RecognizerChoice::model},
        {"a model chosen that is not installed yet", [](ModelChoice& c) { c.app->setSelectedSpeechModel("large"); },
         "", RecognizerChoice::model, {notInstalled}},
        {"its download finishes", [](ModelChoice& c) {
             c.installed["large"] = layoutIn("/m/large");
             c.app->refreshSpeechModel();
         }, "/m/large", RecognizerChoice::model},
        {"the same model again", [](ModelChoice& c) { c.app->refreshSpeechModel(); }, "/m/large", RecognizerChoice::model},
        {"back to the recogniser on this computer", [](ModelChoice& c) { c.app->setSelectedRecognizer(RecognizerChoice::device); },
         "", RecognizerChoice::device},
        {"the server", [](ModelChoice& c) { c.app->setSelectedRecognizer(RecognizerChoice::server); }, "", RecognizerChoice::server},
        {"the model once more", [](ModelChoice& c) { c.app->setSelectedRecognizer(RecognizerChoice::model); },
         "/m/large", RecognizerChoice::model},
        {"the model removed", [](ModelChoice& c) {
             c.installed.erase("large");
             c.app->refreshSpeechModel();
         }, "", RecognizerChoice::model, {notInstalled}},
    };
    for (const auto& s : steps) {
        f.h.log.clear();
        s.act(f);
        f.h.loop.runUntilIdle();
        std::vector<std::string> logged;
        for (const auto& line : f.h.log.lines()) {
            if (!line.starts_with("Loading the speech model")) logged.push_back(line);
        }
        EXPECT_EQ(logged, s.logged) << s.step;
        EXPECT_EQ(f.loaded(), s.loaded) << s.step;
        EXPECT_EQ(f.alive(), s.loaded.empty() ? 0 : 1) << s.step << ": the recogniser before is let go";
        EXPECT_EQ(f.manager->recognizerChoice(), s.choice) << s.step;
    }
    EXPECT_EQ(f.loads, (std::vector<std::string>{"/m/small", "/m/large", "/m/large"}));
    EXPECT_EQ(f.store->snapshot()["selectedRecognizer"], "model");
    EXPECT_EQ(f.store->snapshot()["selectedSpeechModel"], "large");
}

// Another process (the command line, a second instance) changes the settings: this one follows.
TEST(SpeechModelChoice, ChangesMadeByAnotherProcessReachTheManager) {
    ModelChoice f({{"selectedRecognizer", "device"}}, {{"small", layoutIn("/m/small")}});
    f.store->changeElsewhere("selectedSpeechModel", "small");
    f.store->changeElsewhere("selectedRecognizer", "model");
    f.h.loop.runUntilIdle();
    EXPECT_EQ(f.app->selectedRecognizer().get(), RecognizerChoice::model);
    EXPECT_EQ(f.loaded(), "/m/small");
    f.store->changeElsewhere("selectedRecognizer", "server");
    f.h.loop.runUntilIdle();
    EXPECT_EQ(f.loaded(), "");
    EXPECT_EQ(f.alive(), 0);
}
