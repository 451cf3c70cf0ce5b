// The PocketSphinx recogniser on speech that flite speaks at build time and on real read speech.

#include "SpeechTesting.h"

#include "fakes/Process.h"
#include "fakes/SessionHarness.h"
#include "linux/speech/FlitePronouncer.h"
#include "linux/speech/KnownCapitals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <future>
#include <thread>

using namespace parlune;
using namespace parlune::testing;
using namespace std::chrono_literals;

namespace {

class Recognizer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(waitForAuthorization(recognizer), SpeechAuthorizationStatus::authorized); }

    TemporaryFolder state;  // the adaptation the recordings leave; never the user's
    PocketSphinxRecognizer recognizer{privateRecognizerOptions(state.path())};
};

// Word error rates measured on this machine image with these settings. Flite (rms voice): 3 %.
// Read speech: a fresh decoder adapts to the speaker and microphone while it decodes (cepstral
// mean), so the first recordings score worse than later ones: the two recordings here 44 % on a
// first pass and 19 % on a second; all five recordings of the set 41 % and 27 %. The recogniser
// keeps its decoder (and carries the adaptation over to a swapped-in one), so the second pass is
// what a user sees. The bounds leave room for other builds of the libraries.
constexpr double fliteBound = 0.12;
constexpr double warmReadSpeechBound = 0.30;

std::vector<std::string> transcribe(PocketSphinxRecognizer& recognizer, const std::vector<Utterance>& set) {
    std::vector<std::string> finals;
    for (const auto& utterance : set) {
        const auto recognition = recognise(recognizer, loadSpeech(utterance.file));
        EXPECT_TRUE(recognition.final) << utterance.file;
        EXPECT_FALSE(recognition.partials.empty()) << "partial results come while the audio streams";
        finals.push_back(recognition.final.value_or(""));
    }
    return finals;
}

std::vector<std::string> references(const std::vector<Utterance>& set) {
    std::vector<std::string> texts;
    for (const auto& utterance : set) texts.push_back(utterance.reference);
    return texts;
}

}  // namespace

TEST_F(Recognizer, TranscribesSpokenSentencesWithinTheMeasuredErrorRate) {
    const auto flite = transcribe(recognizer, fliteSamples());
    const double fliteRate = wordErrorRate(references(fliteSamples()), flite);
    EXPECT_LE(fliteRate, fliteBound) << ::testing::PrintToString(flite);
    RecordProperty("flite_word_error_rate", std::to_string(fliteRate));

    const auto first = transcribe(recognizer, readSpeech());
    const auto warm = transcribe(recognizer, readSpeech());
    const double warmRate = wordErrorRate(references(readSpeech()), warm);
    EXPECT_LE(warmRate, warmReadSpeechBound) << ::testing::PrintToString(warm);
    RecordProperty("read_speech_word_error_rate_first_pass", std::to_string(wordErrorRate(references(readSpeech()), first)));
    RecordProperty("read_speech_word_error_rate", std::to_string(warmRate));
}

TEST_F(Recognizer, KeepsItsAdaptationInTheFileItIsGivenAndLeavesTheUsersAlone) {
    const auto userFile = PocketSphinxRecognizer::defaultAdaptationFile();
    const auto stamp = [&] {
        std::error_code missing;
        return std::filesystem::last_write_time(userFile, missing);
    };
    const auto before = stamp();
    ASSERT_TRUE(recognise(recognizer, loadSpeech(fliteSamples()[0].file)).final);
    // The file is written right after the final result is given, on the recogniser's worker.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool written = false;
    while (!(written = PocketSphinxRecognizer::readAdaptation(state.path() + "/speech-adaptation").has_value()) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(written);
    EXPECT_TRUE(stamp() == before) << userFile << " was written";
}

TEST_F(Recognizer, ResultsArePunctuatedAndCapitalisedAndPartialsGrow) {
    const auto recognition = recognise(recognizer, loadSpeech(fliteSamples()[1].file));
    ASSERT_TRUE(recognition.final);
    EXPECT_EQ(*recognition.final, "My brother moved to London last year with his family.");
    ASSERT_GE(recognition.partials.size(), 3u);
    for (std::size_t i = 0; i < recognition.partials.size(); ++i) {
        const std::string& partial = recognition.partials[i];
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(partial.front())) && partial.back() == '.') << partial;
        if (i > 0) {
            EXPECT_NE(partial, recognition.partials[i - 1]) << "a partial only when the hypothesis changed";
        }
    }
}

TEST_F(Recognizer, CancelEndsWithAnErrorAndLateAudioIsHarmless) {
    const auto samples = loadSpeech(fliteSamples()[0].file);
    std::promise<std::string> outcome;
    auto request = recognizer.makeRequest();
    auto task = recognizer.recognitionTask(request, [&outcome, reported = false](std::optional<RecognitionResult> result,
                                                                                std::optional<RecognitionError> error) mutable {
        if (reported) return;
        if (error) {
            reported = true;
            outcome.set_value("error: " + error->localizedDescription);
        } else if (result && result->isFinal) {
            reported = true;
            outcome.set_value("final");
        }
    });
    request->append(AudioBuffer{samples.data(), 16000, {16000, 1}});
    task->cancel();
    auto future = outcome.get_future();
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(future.get(), "error: Recognition cancelled");
    request->append(AudioBuffer{samples.data() + 16000, 1024, {16000, 1}});
    request->endAudio();
    request->endAudio();

    // The decoder is ready for the next recording.
    const auto next = recognise(recognizer, loadSpeech(fliteSamples()[1].file));
    EXPECT_EQ(next.final, "My brother moved to London last year with his family.");
}

TEST_F(Recognizer, NewWordsAreRecognisedAfterTheDecoderIsSwappedIn) {
    const std::vector<std::string> dictionary{"Kubernetes", "Parlune"};
    const auto kubernetes = loadSpeech(std::string(PARLUNE_SPEECH_FIXTURES) + "/kubernetes.wav");
    const auto parlune = loadSpeech(std::string(PARLUNE_SPEECH_FIXTURES) + "/parlune.wav");

    const auto before = recognise(recognizer, parlune, dictionary);
    ASSERT_TRUE(before.final);
    EXPECT_EQ(before.final->find("Parlune"), std::string::npos) << "the recording that brings the words does not wait";

    for (int waited = 0; waited < 600 && !recognizer.isPreparedFor(dictionary); ++waited) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(recognizer.isPreparedFor(dictionary));
    auto added = recognizer.addedWords();
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, (std::vector<std::string>{"kubernetes", "parlune"}));

    const auto after = recognise(recognizer, parlune, dictionary);
    const auto other = recognise(recognizer, kubernetes, dictionary);
    ASSERT_TRUE(after.final && other.final);
    EXPECT_NE(after.final->find("Parlune"), std::string::npos) << *after.final;
    EXPECT_NE(other.final->find("Kubernetes"), std::string::npos) << *other.final;
    EXPECT_LE(wordErrorRate({"Deploy the new cluster with Kubernetes before lunch."}, {*other.final}), 0.25) << *other.final;

    // The dictionary changes twice in a row: the decoder in use ends up with the newest words.
    recognizer.prepareWords({"Zorblat"});
    recognizer.prepareWords({"Kubernetes", "Friday"});
    for (int waited = 0; waited < 600 && !recognizer.isPreparedFor({"Kubernetes", "Friday"}); ++waited) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(recognizer.addedWords(), std::vector<std::string>{"kubernetes"}) << "words the model knows are not added";
}

TEST(RecognizerSetUp, AMissingModelIsReportedAndNotAuthorized) {
    fakes::CapturedLog log;
    TemporaryFolder empty;
    PocketSphinxRecognizer recognizer({empty.path(), HunspellSpellChecker::defaultFolders(), ""});
    EXPECT_EQ(waitForAuthorization(recognizer), SpeechAuthorizationStatus::restricted);
    EXPECT_FALSE(recognizer.isAvailable());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "❌ Speech recognition unavailable: the speech model is missing " + empty.path() +
                                  "/en-us/mdef (Debian package pocketsphinx-en-us)");
}

TEST(RecognizerSetUp, PronunciationsAndCapitalsComeFromFliteAndHunspell) {
    FlitePronouncer pronouncer;
    EXPECT_EQ(pronouncer.phones("parlune"), "P AA R L UW N");
    EXPECT_EQ(pronouncer.phones("o'neill"), pronouncer.phones("oneill"));
    EXPECT_FALSE(pronouncer.phones("zoë"));
    EXPECT_FALSE(pronouncer.phones("k8s"));

    KnownCapitals capitals;
    ASSERT_TRUE(capitals.isLoaded());
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"friday", "Friday"}, {"fridays", "Fridays"}, {"github", "GitHub"}, {"nasa", "NASA"},
        {"iphone", "iPhone"}, {"report", std::nullopt}, {"john", std::nullopt}, {"kubernetes", std::nullopt},
    };
    for (const auto& [word, expected] : cases) EXPECT_EQ(capitals(word), expected) << word;
}
