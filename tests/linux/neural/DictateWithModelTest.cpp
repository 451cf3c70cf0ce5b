// `parlune dictate` with a speech model chosen, as a user runs it: the tiny generated model
// installed in a private data folder, listed by the deployment's catalogue. What it hears is
// random; what matters is which recogniser the recording went through.

#include "NeuralTesting.h"
#include "fakes/PrivateUserFolders.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace parlune;
using namespace parlune::testing;
namespace fs = std::filesystem;

namespace {

class DictateWithModel : public ::testing::Test, protected PrivateUserFolders {
protected:
    void SetUp() override {
        ASSERT_TRUE(writeTinyModel((dataFolder() / "models" / "tiny-neural").string()));
        const auto catalogue = writeFile(fs::path(path()) / "catalogue.json", R"({"baseURL": "https://models.invalid/", "models": [
            {"name": "tiny-neural", "title": "Tiny", "family": "streaming-transducer", "archive": "tiny.tar.bz2",
             "licence": "Apache-2.0", "files": {"tokens": "tokens.txt", "encoder": "encoder.onnx",
                                                  "decoder": "decoder.onnx", "joiner": "joiner.onnx"}}]})");
        writeDeployment("config", {{"modelCatalogURL", catalogue.string()}});
    }

    ProcessResult dictate(std::vector<std::string> options) const {
        std::vector<std::string> arguments{"dictate", "--raw"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(std::string(PARLUNE_NEURAL_FIXTURES) + "/sentence.wav");
        return run(arguments, {}, std::chrono::seconds(120));
    }

    static bool has(const ProcessResult& result, const std::string& text) {
        return result.standardError.find(text) != std::string::npos;
    }
};

}  // namespace

TEST_F(DictateWithModel, TheChosenModelRecognisesThroughTheNeuralRuntime) {
    const std::string folder = (dataFolder() / "models" / "tiny-neural").string();
    // Named on the command line, and chosen in the settings.
    writeFile(settingsFile(), R"({"selectedRecognizer": "model", "selectedSpeechModel": "tiny-neural"})");
    for (const auto& options : {std::vector<std::string>{"--recognizer", "model", "--model", "tiny-neural"},
                                std::vector<std::string>{}}) {
        const auto result = dictate(options);
        const std::string shown = ::testing::PrintToString(options) + "\n" + result.standardError;
        // Random weights may hear nothing; anything else is a failure.
        EXPECT_TRUE(result.exitCode == 0 || has(result, "parlune: no speech was recognised")) << shown;
        EXPECT_TRUE(has(result, "Loading the speech model in " + folder + " (streaming-transducer)")) << shown;
        EXPECT_TRUE(has(result, "Speech model loaded by sherpa-onnx ")) << shown;
        EXPECT_FALSE(has(result, "using the on-device recognizer")) << shown;
    }
}

TEST_F(DictateWithModel, AModelThatIsNotInstalledLeavesTheRecordingToTheOnDeviceRecogniser) {
    const auto result = dictate({"--model", "absent"});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_TRUE(has(result, "⚠️ The speech model absent is not installed, dictation uses the on-device recognizer"))
        << result.standardError;
    EXPECT_TRUE(has(result, "⚠️ No speech model is installed, using the on-device recognizer")) << result.standardError;
    EXPECT_FALSE(has(result, "sherpa-onnx")) << result.standardError;
    EXPECT_FALSE(result.standardOutput.empty());
    for (const auto& wrong : {std::vector<std::string>{"dictate", "--recognizer", "server", "--model", "x"},
                              std::vector<std::string>{"dictate", "--model", "x", "--recognizer", "device"},
                              std::vector<std::string>{"dictate", "--model"}}) {
        EXPECT_EQ(run(wrong).exitCode, 2) << ::testing::PrintToString(wrong);
    }
}
