// Silero voice activity detection on the real model: speech found in flite speech, none in silence
// or noise; the leading and trailing silence it cuts; and PocketSphinx kept from turning recordings
// without speech into text.

#include "NeuralTesting.h"

#include "fakes/Process.h"
#include "linux/speech/PocketSphinxRecognizer.h"
#include "linux/speech/SileroVad.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace parlune::testing {
namespace {

std::vector<float> asFloats(const std::vector<std::int16_t>& samples) {
    std::vector<float> floats(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) floats[i] = static_cast<float>(samples[i]) / 32768.0F;
    return floats;
}

std::unique_ptr<SileroVad> loadedVad() {
    std::string error;
    auto vad = SileroVad::load(SileroVad::Options{}, error);
    EXPECT_TRUE(vad) << error;
    return vad;
}

TEST(SileroVad, FindsSpeechInFliteSpeechAndCutsTheSilenceAroundIt) {
    auto vad = loadedVad();
    ASSERT_TRUE(vad);
    constexpr double padding = 1.0;
    const std::vector<float> samples = asFloats(fliteSentence(padding));
    const auto speech = vad->speechIn(samples);
    ASSERT_FALSE(speech.empty());
    const std::size_t paddingSamples = static_cast<std::size_t>(padding * 16000);
    // Against the sentence alone, the speech found starts a second later: the leading silence
    // added is not speech, and the trailing silence is not part of the last stretch for long.
    const auto alone = vad->speechIn(asFloats(fliteSentence(0.0)));
    ASSERT_FALSE(alone.empty());
    EXPECT_NEAR(static_cast<double>(speech.front().start), static_cast<double>(alone.front().start + paddingSamples), 1600.0);
    EXPECT_LT(speech.back().end, samples.size() - paddingSamples / 4);
    const auto kept = SileroVad::trimmed(samples, speech, 4000);
    const double cutBefore = static_cast<double>(speech.front().start > 4000 ? speech.front().start - 4000 : 0) / 16000;
    const double cutAfter = static_cast<double>(samples.size() - std::min(samples.size(), speech.back().end + 4000)) / 16000;
    std::printf("flite sentence with %.1f s of silence on each side (%.2f s in all): %zu stretch(es) of speech, "
                "%.2f s cut before and %.2f s after (with 0.25 s kept on each side), %.2f s kept\n",
                padding, static_cast<double>(samples.size()) / 16000, speech.size(), cutBefore, cutAfter,
                static_cast<double>(kept.size()) / 16000);
    RecordProperty("cut_before_seconds", std::to_string(cutBefore));
    RecordProperty("cut_after_seconds", std::to_string(cutAfter));
    EXPECT_LT(kept.size(), samples.size());

    // The same detector serves the next recording from a clean start, fed buffer by buffer.
    vad->reset();
    for (std::size_t offset = 0; offset < samples.size(); offset += 1024) vad->accept(samples.data() + offset, std::min<std::size_t>(1024, samples.size() - offset));
    EXPECT_EQ(vad->finish().size(), speech.size());
}

// Recordings in which nobody speaks.
std::vector<std::pair<std::string, std::vector<std::int16_t>>> recordingsWithoutSpeech(const std::string& folder) {
    return {{"2 s of silence", silence(2.0)},
            {"5 s of silence", silence(5.0)},
            {"quiet pink noise", pinkNoise(folder, 3.0, 0.02)},
            {"pink noise", pinkNoise(folder, 3.0, 0.1)},
            {"loud pink noise", pinkNoise(folder, 3.0, 0.5)},
            {"very loud pink noise", pinkNoise(folder, 2.0, 0.9)}};
}

TEST(SileroVad, FindsNoSpeechInSilenceOrNoise) {
    auto vad = loadedVad();
    ASSERT_TRUE(vad);
    TemporaryFolder folder;
    for (const auto& [name, samples] : recordingsWithoutSpeech(folder.path())) {
        EXPECT_TRUE(vad->speechIn(asFloats(samples)).empty()) << name;
    }
}

TEST(SileroVad, AMissingModelIsReported) {
    std::string error;
    EXPECT_FALSE(SileroVad::load(SileroVad::Options{"/nonexistent/silero.onnx"}, error));
    EXPECT_EQ(error, "the voice activity model /nonexistent/silero.onnx is missing");
}

// PocketSphinx alone finds words in some of these recordings; listening along with the voice
// activity model, it finds none, and speech still comes through.
TEST(PocketSphinxWithVoiceActivity, RecordingsWithoutSpeechGiveNoText) {
    TemporaryFolder folder;
    const auto recordings = recordingsWithoutSpeech(folder.path());
    int textBefore = 0;
    int textAfter = 0;
    for (const bool listening : {false, true}) {
        PocketSphinxRecognizer::Options options;
        options.adaptationFile.clear();
        options.dictionaryCache.clear();
        if (!listening) options.vadModel.clear();
        PocketSphinxRecognizer recognizer(options);
        ASSERT_EQ(waitForAuthorization(recognizer), SpeechAuthorizationStatus::authorized);
        for (const auto& [name, samples] : recordings) {
            const Recognition heard = recognise(recognizer, samples);
            ASSERT_TRUE(heard.final) << name;
            std::printf("PocketSphinx %s voice activity detection, %s: \"%s\"\n", listening ? "with" : "without", name.c_str(),
                        heard.final->c_str());
            if (!heard.final->empty()) {
                ++(listening ? textAfter : textBefore);
            }
            if (listening) {
                EXPECT_EQ(*heard.final, "") << name;
            }
        }
        if (listening) {
            const Recognition speech = recognise(recognizer, fliteSentence(0.5));
            ASSERT_TRUE(speech.final);
            EXPECT_FALSE(speech.final->empty());
        }
    }
    std::printf("recordings without speech that gave text: %d of %zu without voice activity detection, %d with it\n", textBefore,
                recordings.size(), textAfter);
}

}  // namespace
}  // namespace parlune::testing
