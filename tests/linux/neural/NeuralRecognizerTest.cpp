// The neural recogniser on the real runtime: the runtime is the pinned version and reads our
// declarations of its structs as we mean them; a tiny generated model loads, streams partial
// results, gives a final result, cancels and tears down; missing and corrupt model files take the
// error path.

#include "NeuralTesting.h"

#include "fakes/Process.h"
#include "linux/speech/SherpaOnnxApi.h"
#include "linux/speech/SherpaOnnxRecognizer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace parlune::testing {
namespace {

TEST(NeuralRuntime, IsThePinnedVersion) {
    EXPECT_EQ(SherpaOnnxRecognizer::runtimeVersion(), "1.13.8");
    EXPECT_EQ(SherpaOnnxRecognizer::runtimeVersion(), SherpaOnnxRecognizer::expectedRuntimeVersion());
}

// What the runtime writes to standard error while `action` runs.
template <typename Action>
std::string standardErrorOf(Action action) {
    TemporaryFolder folder;
    const std::string file = folder.path() + "/stderr";
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(target, 2);
    action();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(target);
    return readFile(file);
}

// The runtime describes the configuration it read when asked to debug: each field we set, with a
// value of its own, must come back under its own name, which shows that our declarations of the
// structs match the library's field for field, up to the last one.
TEST(NeuralRuntime, ReadsOurConfigurationStructsFieldByField) {
    const std::string online = standardErrorOf([] {
        SherpaOnnxOnlineRecognizerConfig config{};
        config.feat_config = {16000, 80};
        config.model_config.transducer.encoder = "/nonexistent/ENC";
        config.model_config.tokens = "/nonexistent/TOK";
        config.model_config.num_threads = 3;
        config.model_config.provider = "cpu";
        config.model_config.debug = 1;
        config.model_config.t_one_ctc.model = "/nonexistent/TONE";
        config.decoding_method = "modified_beam_search";
        config.max_active_paths = 7;
        config.hotwords_score = 2.5F;
        config.blank_penalty = 0.75F;
        config.rule_fars = "/nonexistent/RFARS";
        config.hr.rule_fsts = "/nonexistent/HRRULE";
        EXPECT_EQ(SherpaOnnxCreateOnlineRecognizer(&config), nullptr);
    });
    for (const char* expected : {"encoder=\"/nonexistent/ENC\"", "tokens=\"/nonexistent/TOK\"", "num_threads=3",
                                 "t_one_ctc=OnlineToneCtcModelConfig(model=\"/nonexistent/TONE\")", "max_active_paths=7",
                                 "hotwords_score=2.5", "decoding_method=\"modified_beam_search\"", "blank_penalty=0.75",
                                 "rule_fars=\"/nonexistent/RFARS\"", "rule_fsts=\"/nonexistent/HRRULE\")"}) {
        EXPECT_NE(online.find(expected), std::string::npos) << expected << " not in\n" << online;
    }

    const std::string offline = standardErrorOf([] {
        SherpaOnnxOfflineRecognizerConfig config{};
        config.feat_config = {16000, 80};
        config.model_config.whisper.encoder = "/nonexistent/WENC";
        config.model_config.whisper.tail_paddings = 11;
        config.model_config.tokens = "/nonexistent/TOK";
        config.model_config.num_threads = 3;
        config.model_config.debug = 1;
        config.model_config.provider = "cpu";
        config.model_config.model_type = "nemo_transducer";
        config.model_config.moonshine.cached_decoder = "/nonexistent/MCACHED";
        config.model_config.qwen3_asr.hotwords = "QHOT";
        config.model_config.cohere_transcribe.language = "COHLANG";
        config.lm_config.model = "/nonexistent/LMM";
        config.decoding_method = "modified_beam_search";
        config.max_active_paths = 7;
        config.hotwords_score = 2.5F;
        config.blank_penalty = 0.75F;
        config.rule_fars = "/nonexistent/RFARS";
        config.hr.rule_fsts = "/nonexistent/HRRULE";
        EXPECT_EQ(SherpaOnnxCreateOfflineRecognizer(&config), nullptr);
    });
    for (const char* expected : {"encoder=\"/nonexistent/WENC\"", "tail_paddings=11", "tokens=\"/nonexistent/TOK\"", "num_threads=3",
                                 "model_type=\"nemo_transducer\"", "cached_decoder=\"/nonexistent/MCACHED\"", "hotwords=\"QHOT\"",
                                 "language=\"COHLANG\"", "OfflineLMConfig(model=\"/nonexistent/LMM\"", "max_active_paths=7",
                                 "hotwords_score=2.5", "decoding_method=\"modified_beam_search\"", "blank_penalty=0.75",
                                 "rule_fars=\"/nonexistent/RFARS\"", "rule_fsts=\"/nonexistent/HRRULE\")"}) {
        EXPECT_NE(offline.find(expected), std::string::npos) << expected << " not in\n" << offline;
    }

    const std::string vad = standardErrorOf([] {
        SherpaOnnxVadModelConfig config{};
        config.silero_vad = {"/nonexistent/SILERO", 0.4F, 0.3F, 0.2F, 512, 21.0F};
        config.sample_rate = 16000;
        config.num_threads = 1;
        config.provider = "cpu";
        config.debug = 1;
        config.ten_vad.window_size = 333;
        EXPECT_EQ(SherpaOnnxCreateVoiceActivityDetector(&config, 30.0F), nullptr);
    });
    for (const char* expected : {"model=\"/nonexistent/SILERO\"", "threshold=0.4", "min_silence_duration=0.3", "min_speech_duration=0.2",
                                 "max_speech_duration=21", "window_size=512", "window_size=333", "sample_rate=16000"}) {
        EXPECT_NE(vad.find(expected), std::string::npos) << expected << " not in\n" << vad;
    }
}

class NeuralRecognizerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TemporaryFolder();
        generated_ = writeTinyModel(modelFolder());
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(generated_) << "the tiny model could not be written"; }

    static std::string modelFolder() { return folder_->path() + "/tiny"; }
    static std::string scratch() { return folder_->path(); }

    static SherpaOnnxRecognizer::Options options(bool withVad = true) {
        SherpaOnnxRecognizer::Options options;
        options.model = tinyModelLayout(modelFolder());
        options.threads = 1;
        if (!withVad) options.vadModel.clear();
        return options;
    }

    static inline TemporaryFolder* folder_ = nullptr;
    static inline bool generated_ = false;
};

TEST_F(NeuralRecognizerTest, StreamsPartialResultsAndGivesTheFinalResult) {
    SherpaOnnxRecognizer recognizer(options());
    ASSERT_EQ(waitForAuthorization(recognizer), SpeechAuthorizationStatus::authorized) << recognizer.loadError();
    EXPECT_TRUE(recognizer.isAvailable());
    EXPECT_TRUE(recognizer.detectsSpeech());

    const Recognition heard = recognise(recognizer, fliteSentence(0.5));
    ASSERT_FALSE(heard.error) << *heard.error;
    ASSERT_TRUE(heard.final);
    // The tiny model says "hello" for every loud stretch: what it says is not the point, that it
    // streams is. The partials grow and the final result follows them, formatted.
    EXPECT_GE(heard.partials.size(), 2U);
    EXPECT_EQ(heard.final->rfind("Hello", 0), 0U) << *heard.final;
    EXPECT_EQ(heard.final->back(), '.');
    ASSERT_FALSE(heard.partials.empty());
    EXPECT_LE(heard.partials.front().size(), heard.partials.back().size());

    // The same recogniser takes the next recording, with hint words (this model has no BPE
    // vocabulary, so it decodes without hotwords).
    const Recognition again = recognise(recognizer, fliteSentence(0.2), {"Kubernetes"});
    ASSERT_TRUE(again.final);
    EXPECT_FALSE(again.final->empty());
}

// The model turns any loud sound into words; the voice activity model keeps a recording without
// speech from becoming text.
TEST_F(NeuralRecognizerTest, RecordingsWithoutSpeechGiveAnEmptyTranscript) {
    const auto noise = pinkNoise(scratch(), 3.0, 0.5);
    SherpaOnnxRecognizer withoutVad(options(false));
    ASSERT_EQ(waitForAuthorization(withoutVad), SpeechAuthorizationStatus::authorized);
    EXPECT_FALSE(withoutVad.detectsSpeech());
    const Recognition phantom = recognise(withoutVad, noise);
    ASSERT_TRUE(phantom.final);
    EXPECT_FALSE(phantom.final->empty()) << "the tiny model should make words of loud noise";

    SherpaOnnxRecognizer recognizer(options());
    ASSERT_EQ(waitForAuthorization(recognizer), SpeechAuthorizationStatus::authorized);
    for (const auto& [name, samples] : std::vector<std::pair<std::string, std::vector<std::int16_t>>>{
             {"silence", silence(3.0)}, {"pink noise", noise}, {"quiet pink noise", pinkNoise(scratch(), 2.0, 0.05)}}) {
        const Recognition heard = recognise(recognizer, samples);
        ASSERT_TRUE(heard.final) << name;
        EXPECT_EQ(*heard.final, "") << name;
    }
}

TEST_F(NeuralRecognizerTest, CancelEndsTheTaskAndTheNextRecordingWorks) {
    SherpaOnnxRecognizer recognizer(options());
    ASSERT_EQ(waitForAuthorization(recognizer), SpeechAuthorizationStatus::authorized);
    auto result = std::make_shared<std::promise<std::string>>();
    auto future = result->get_future();
    auto request = recognizer.makeRequest();
    auto task = recognizer.recognitionTask(request, [result](std::optional<RecognitionResult> value, std::optional<RecognitionError> error) {
        if (error) result->set_value("error: " + error->localizedDescription);
        else if (value && value->isFinal) result->set_value("final");
    });
    const auto speech = fliteSentence(0.0);
    for (std::size_t offset = 0; offset + 1024 <= speech.size() / 2; offset += 1024) request->append(AudioBuffer{speech.data() + offset, 1024, {16000, 1}});
    task->cancel();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(future.get(), "error: Recognition cancelled");
    request->endAudio();  // harmless now

    const Recognition next = recognise(recognizer, fliteSentence(0.2));
    ASSERT_TRUE(next.final);
    EXPECT_FALSE(next.final->empty());
}

// Tearing down with a recording in flight: the worker ends, the model and the stream are released,
// and nobody is called afterwards.
TEST_F(NeuralRecognizerTest, TearsDownWithARecordingInFlight) {
    auto speech = fliteSentence(0.0);
    std::shared_ptr<SpeechRecognitionRequest> request;
    std::shared_ptr<RecognitionTask> task;
    {
        SherpaOnnxRecognizer recognizer(options());
        ASSERT_EQ(waitForAuthorization(recognizer), SpeechAuthorizationStatus::authorized);
        request = recognizer.makeRequest();
        request->shouldReportPartialResults = true;
        task = recognizer.recognitionTask(request, [](std::optional<RecognitionResult>, std::optional<RecognitionError>) {});
        for (std::size_t offset = 0; offset + 1024 <= speech.size(); offset += 1024) request->append(AudioBuffer{speech.data() + offset, 1024, {16000, 1}});
    }
    // The request and the task outlive the recogniser harmlessly.
    request->append(AudioBuffer{speech.data(), 1024, {16000, 1}});
    request->endAudio();
    task->cancel();
}

TEST_F(NeuralRecognizerTest, MissingOrCorruptModelFilesTakeTheErrorPath) {
    const std::string corruptFolder = scratch() + "/corrupt";
    std::filesystem::create_directories(corruptFolder);
    for (const char* file : {"tokens.txt", "decoder.onnx", "joiner.onnx"}) {
        std::filesystem::copy_file(modelFolder() + "/" + file, corruptFolder + "/" + file, std::filesystem::copy_options::overwrite_existing);
    }
    std::ofstream(corruptFolder + "/encoder.onnx") << "this is not an ONNX model";

    struct Case {
        const char* name;
        SpeechModelLayout layout;
        const char* error;
    };
    SpeechModelLayout missingFile = tinyModelLayout(modelFolder());
    missingFile.joiner = "joiner-that-is-not-there.onnx";
    SpeechModelLayout unnamedFile = tinyModelLayout(modelFolder());
    unnamedFile.decoder.clear();
    SpeechModelLayout missingFolder = tinyModelLayout(scratch() + "/not-there");
    SpeechModelLayout wrongFamily = tinyModelLayout(modelFolder());
    wrongFamily.family = SpeechModelFamily::moonshine;
    const std::vector<Case> cases = {
        {"a missing file", missingFile, "joiner-that-is-not-there.onnx is missing"},
        {"a file not named", unnamedFile, "model names no decoder file"},
        {"a missing folder", missingFolder, "is missing"},
        {"a corrupt file", tinyModelLayout(corruptFolder), "does not load"},
        {"files of another family", wrongFamily, "model names no preprocessor file"},
    };
    for (const Case& each : cases) {
        SherpaOnnxRecognizer::Options given = options();
        given.model = each.layout;
        SherpaOnnxRecognizer recognizer(given);
        EXPECT_EQ(waitForAuthorization(recognizer), SpeechAuthorizationStatus::restricted) << each.name;
        EXPECT_FALSE(recognizer.isAvailable()) << each.name;
        EXPECT_NE(recognizer.loadError().find(each.error), std::string::npos) << each.name << ": " << recognizer.loadError();
        const Recognition heard = recognise(recognizer, silence(0.2));
        EXPECT_EQ(heard.error, "the speech model is not loaded") << each.name;
        EXPECT_FALSE(heard.final) << each.name;
    }
}

}  // namespace
}  // namespace parlune::testing
