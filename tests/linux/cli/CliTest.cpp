// The parlune binary against real settings files in a private config folder.

#include "fakes/PrivateUserFolders.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace parlune::testing;
namespace fs = std::filesystem;

namespace {

class Cli : public ::testing::Test, protected PrivateUserFolders {};

}  // namespace

TEST_F(Cli, FirstRunPrintsTheDefaultsAndTheFirstWriteStoresAPrivateFile) {
    auto result = run({"settings"});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    const auto printed = nlohmann::json::parse(result.standardOutput);
    EXPECT_EQ(printed["selectedModelProvider"], "Local");
    EXPECT_EQ(printed["selectedHotkey"], nlohmann::json::parse(R"({"keyCode":62,"modifierFlags":0,"displayName":"Right Control"})"));
    EXPECT_EQ(printed["totalWords"], 0);
    EXPECT_FALSE(fs::exists(settingsFile())) << "printing the settings writes nothing";
    ASSERT_EQ(run({"dictionary", "add", "Kubernetes"}).exitCode, 0);
    EXPECT_EQ(nlohmann::json::parse(readFile(settingsFile())), nlohmann::json::parse(R"({"userDictionary": ["Kubernetes"]})"));
    EXPECT_EQ(fs::status(settingsFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

namespace {

struct FileState {
    bool exists = false;
    ino_t inode = 0;
    std::int64_t modifiedNs = 0;
    std::string bytes;
    bool operator==(const FileState&) const = default;
};

FileState stateOf(const fs::path& path) {
    FileState state;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return state;
    state.exists = true;
    state.inode = info.st_ino;
    state.modifiedNs = std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
    state.bytes = readFile(path);
    return state;
}

}  // namespace

TEST_F(Cli, CommandsThatOnlyReadWriteNothing) {
    const std::vector<std::vector<std::string>> readers = {
        {"settings"}, {"dictionary", "list"}, {"prompt"}, {"hotkey"},
    };
    const std::string stored = R"({"userDictionary": ["alpha"], "selectedWritingStyle": "Formal", "appWritingStyles": {"/a.desktop": "Loud"}})";
    for (const bool firstRun : {true, false}) {
        if (firstRun) {
            fs::remove(settingsFile());
        } else {
            writeFile(settingsFile(), stored);
        }
        const FileState before = stateOf(settingsFile());
        for (const auto& arguments : readers) {
            const auto result = run(arguments);
            EXPECT_EQ(result.exitCode, 0) << arguments[0] << ": " << result.standardError;
            EXPECT_TRUE(stateOf(settingsFile()) == before) << arguments[0] << (firstRun ? " on a first run" : "");
        }
    }
}

TEST_F(Cli, DictionaryAddExitsNonZeroWhenNothingWasSaved) {
    fs::create_directories(settingsFile());  // a folder where the file should be: nothing can be saved
    const auto result = run({"dictionary", "add", "Kubernetes"});
    EXPECT_EQ(result.exitCode, 1) << result.standardError;
    EXPECT_NE(result.standardError.find("could not be saved"), std::string::npos) << result.standardError;
    EXPECT_TRUE(fs::is_directory(settingsFile()));
}

// Several processes add words while others list the dictionary: every word whose `add` exited 0
// is in the file at the end.
TEST_F(Cli, ConcurrentProcessesKeepEveryAcknowledgedWord) {
    constexpr int writers = 4;
    constexpr int wordsPerWriter = 25;
    constexpr int readers = 2;
    std::atomic<bool> writing{true};
    std::vector<std::vector<std::string>> acknowledged(writers);
    std::vector<int> listings(readers, 0);
    std::vector<std::string> failures(writers + readers);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < wordsPerWriter; ++i) {
                const std::string word = "w" + std::to_string(w) + "-" + std::to_string(i);
                const auto result = run({"dictionary", "add", word});
                if (result.exitCode == 0) {
                    acknowledged[w].push_back(word);
                } else {
                    failures[w] += word + ": " + result.standardError + "\n";
                }
            }
        });
    }
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            while (writing) {
                const auto result = run({"dictionary", "list"});
                if (result.exitCode != 0) failures[writers + r] += "list: " + result.standardError + "\n";
                ++listings[r];
            }
        });
    }
    for (int w = 0; w < writers; ++w) threads[w].join();
    writing = false;
    for (auto& thread : threads) {
        if (thread.joinable()) thread.join();
    }

    const auto stored = nlohmann::json::parse(readFile(settingsFile()))["userDictionary"].get<std::vector<std::string>>();
    const std::set<std::string> kept(stored.begin(), stored.end());
    std::size_t acknowledgedCount = 0;
    for (const auto& words : acknowledged) {
        acknowledgedCount += words.size();
        for (const auto& word : words) EXPECT_TRUE(kept.contains(word)) << word << " was acknowledged but lost";
    }
    for (const auto& failure : failures) EXPECT_EQ(failure, "");
    EXPECT_EQ(stored.size(), kept.size()) << "no word twice";
    std::cout << "[ figures ] " << writers << " writers x " << wordsPerWriter << " words with " << readers
              << " readers (" << listings[0] + listings[1] << " listings): " << acknowledgedCount << " acknowledged, "
              << kept.size() << " kept" << std::endl;
}

// Stored values that are partly unusable, or files that are not settings files at all: each
// command runs, keeps every usable value, and never hangs.
TEST_F(Cli, UnusableSettingsKeepEveryUsableValue) {
    struct Case {
        std::string name;
        std::string contents;
        std::vector<std::string> words;
        std::int64_t totalWords;
        std::string warning;
    };
    const Case cases[] = {
        {"NumberOutOfRange", R"({"userDictionary":["alpha","beta"],"totalWords":120,"timeSavedSeconds":1e400})",
         {"alpha", "beta"}, 120, "timeSavedSeconds"},
        {"WrongTypedElement", R"({"userDictionary":["alpha",5,"beta"],"totalWords":7})", {"alpha", "beta"}, 7,
         "userDictionary"},
        {"DeeplyNested", "{\"userDictionary\":" + std::string(20000, '[') + std::string(20000, ']') + "}", {}, 0,
         "nested deeper"},
    };
    for (const auto& c : cases) {
        writeFile(settingsFile(), c.contents);
        const auto printed = run({"settings"});
        ASSERT_EQ(printed.exitCode, 0) << c.name << ": " << printed.standardError;
        const auto settings = nlohmann::json::parse(printed.standardOutput);
        EXPECT_EQ(settings["userDictionary"], nlohmann::json(c.words)) << c.name;
        EXPECT_EQ(settings["totalWords"], c.totalWords) << c.name;
        EXPECT_NE(printed.standardError.find("⚠️"), std::string::npos) << c.name;
        EXPECT_NE(printed.standardError.find(c.warning), std::string::npos) << c.name << ": " << printed.standardError;

        // A write keeps the usable values and the file as it was beside it.
        ASSERT_EQ(run({"dictionary", "add", "gamma"}).exitCode, 0) << c.name;
        const auto stored = nlohmann::json::parse(readFile(settingsFile()));
        std::vector<std::string> expected{"gamma"};
        expected.insert(expected.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(stored["userDictionary"], nlohmann::json(expected)) << c.name;
        if (c.totalWords != 0) {
            EXPECT_EQ(stored["totalWords"], c.totalWords) << c.name;
        }
        bool originalKept = false;
        for (const auto& entry : fs::directory_iterator(settingsFile().parent_path())) {
            if (entry.path().filename().string().starts_with("settings.json.unreadable-")) {
                originalKept = originalKept || readFile(entry.path()) == c.contents;
                fs::remove(entry.path());
            }
        }
        EXPECT_TRUE(originalKept) << c.name;
        fs::remove(settingsFile());
    }
}

// Files of ours that are not regular files, or far too large: refused with a line, at once.
TEST_F(Cli, FilesThatAreNotFilesAreRefusedWithoutHanging) {
    struct Case {
        std::string name;
        std::string file;  // "settings" or "deployment"
        std::function<void(const fs::path&)> make;
        std::string line;
    };
    const auto sparse = [](std::int64_t size) {
        return [size](const fs::path& path) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, size), 0);
            ::close(fd);
        };
    };
    const auto fifo = [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); };
    const auto zero = [](const fs::path& path) { fs::create_symlink("/dev/zero", path); };
    const Case cases[] = {
        {"SettingsFifo", "settings", fifo, "FIFO"},
        {"SettingsDevZero", "settings", zero, "character device"},
        {"Settings100MB", "settings", sparse(100LL * 1024 * 1024), "more than the"},
        {"SettingsSparse3GB", "settings", sparse(3LL * 1024 * 1024 * 1024), "more than the"},
        {"DeploymentFifo", "deployment", fifo, "FIFO"},
        {"DeploymentDevZero", "deployment", zero, "character device"},
        {"DeploymentSparse3GB", "deployment", sparse(3LL * 1024 * 1024 * 1024), "more than the"},
    };
    for (const auto& c : cases) {
        const fs::path folder = settingsFile().parent_path();
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path path = folder / (c.file == "settings" ? "settings.json" : "deployment.json");
        c.make(path);
        const auto result = run({"dictionary", "list"}, {}, std::chrono::seconds(20));
        EXPECT_FALSE(result.timedOut) << c.name;
        EXPECT_EQ(result.exitCode, 0) << c.name << ": " << result.standardError;
        EXPECT_NE(result.standardError.find(path.string()), std::string::npos) << c.name << ": " << result.standardError;
        EXPECT_NE(result.standardError.find(c.line), std::string::npos) << c.name << ": " << result.standardError;
    }
}

TEST_F(Cli, DictionaryCommandsTrimAndIgnoreExactDuplicates) {
    for (const char* word : {"  Kubernetes ", "  Kubernetes ", "kubernetes"}) {
        auto added = run({"dictionary", "add", word});
        ASSERT_EQ(added.exitCode, 0) << added.standardError;
        EXPECT_EQ(added.standardOutput, "");
    }
    EXPECT_EQ(run({"dictionary", "list"}).standardOutput, "kubernetes\nKubernetes\n");
    EXPECT_EQ(run({"dictionary", "remove", "Kubernetes"}).exitCode, 0);
    EXPECT_EQ(run({"dictionary", "list"}).standardOutput, "kubernetes\n");
}

TEST_F(Cli, AnUnreadableStoreIsMovedAsideAndTheCommandRunsOnDefaults) {
    writeFile(settingsFile(), "{\"userDictionary\": [\"Kube");  // cut off mid-write
    auto result = run({"dictionary", "list"});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError.rfind("⚠️ Settings file " + settingsFile().string(), 0), 0u) << result.standardError;
    std::vector<fs::path> asides;
    for (const auto& entry : fs::directory_iterator(settingsFile().parent_path())) {
        if (entry.path().filename().string().starts_with("settings.json.unreadable-")) asides.push_back(entry.path());
    }
    ASSERT_EQ(asides.size(), 1u);
    EXPECT_EQ(readFile(asides[0]), "{\"userDictionary\": [\"Kube");
    EXPECT_NE(result.standardError.find(asides[0].string()), std::string::npos) << "the line names where it went";
}

TEST_F(Cli, UsageErrorsExitWithTwoAndHelpAndVersionWithZero) {
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"--help"}, 0}, {{"--version"}, 0}, {{"dance"}, 2}, {{"dictionary"}, 2}, {{"dictionary", "add"}, 2},
        {{"settings", "extra"}, 2}, {{"hotkey", "dance"}, 2},
    };
    for (const auto& [arguments, code] : cases) {
        EXPECT_EQ(run(arguments).exitCode, code) << (arguments.empty() ? "(none)" : arguments[0]);
    }
    EXPECT_EQ(run({"--version"}).standardOutput, "parlune 0.1.0\n");
}
