#include "NeuralTesting.h"

#include "fakes/Process.h"
#include "linux/speech/SpeechAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

// Read by the leak checker of sanitised builds. When an online model fails to load,
// SherpaOnnxCreateOnlineRecognizer returns null but keeps an 8-byte object it allocated first:
// the runtime's own, with nothing handed back to free.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:SherpaOnnxCreateOnlineRecognizer\n"; }

namespace parlune::testing {

bool writeTinyModel(const std::string& folder) {
    const ProcessResult made = runProcess({PARLUNE_DEBIAN_PYTHON, PARLUNE_TINY_MODEL_SCRIPT, folder}, {}, std::chrono::seconds(60));
    EXPECT_EQ(made.exitCode, 0) << made.standardError;
    return made.exitCode == 0;
}

SpeechModelLayout tinyModelLayout(const std::string& folder) {
    SpeechModelLayout layout;
    layout.family = SpeechModelFamily::streamingTransducer;
    layout.folder = folder;
    layout.tokens = "tokens.txt";
    layout.encoder = "encoder.onnx";
    layout.decoder = "decoder.onnx";
    layout.joiner = "joiner.onnx";
    return layout;
}

std::vector<std::int16_t> silence(double seconds) { return std::vector<std::int16_t>(static_cast<std::size_t>(seconds * 16000), 0); }

std::vector<std::int16_t> pinkNoise(const std::string& folder, double seconds, double amplitude) {
    const std::string file = folder + "/pink.wav";
    const ProcessResult made = runProcess({PARLUNE_SOX, "-n", "-r", "16000", "-c", "1", "-b", "16", file, "synth",
                                           std::to_string(seconds), "pinknoise", "vol", std::to_string(amplitude)});
    EXPECT_EQ(made.exitCode, 0) << made.standardError;
    std::string error;
    auto samples = readSpeechAudio(file, error);
    EXPECT_TRUE(samples) << error;
    return samples.value_or(std::vector<std::int16_t>{});
}

std::vector<std::int16_t> fliteSentence(double padding) {
    std::string error;
    auto speech = readSpeechAudio(std::string(PARLUNE_NEURAL_FIXTURES) + "/sentence.wav", error);
    EXPECT_TRUE(speech) << error;
    std::vector<std::int16_t> samples = silence(padding);
    if (speech) samples.insert(samples.end(), speech->begin(), speech->end());
    const auto after = silence(padding);
    samples.insert(samples.end(), after.begin(), after.end());
    return samples;
}

}  // namespace parlune::testing
