#include "SpeechTesting.h"

#include "core/text/Text.h"

#include <gtest/gtest.h>

#include <sstream>

namespace parlune::testing {

std::vector<Utterance> fliteSamples() {
    const std::string folder = PARLUNE_SAMPLES_DIR;
    return {{folder + "/sample-1.wav", "I will send the report to the whole team on Friday morning."},
            {folder + "/sample-2.wav", "My brother moved to London last year with his family."},
            {folder + "/sample-3.wav", "We need to finish the budget before the end of the month."}};
}

std::vector<Utterance> readSpeech() {
    const std::string folder = PARLUNE_READ_SPEECH_DIR;
    return {{folder + "/sense_and_sensibility_01_austen_64kb-0880.wav", "he was not an ill disposed young man"},
            {folder + "/sense_and_sensibility_01_austen_64kb-0930.wav", "he might even have been made amiable himself"}};
}

SpeechSamples loadSpeech(const std::string& file) {
    std::string error;
    auto samples = readSpeechAudio(file, error);
    EXPECT_TRUE(samples) << error;
    return samples.value_or(SpeechSamples{});
}

namespace {

std::vector<std::string> normalisedWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream stream(toLower(text));
    for (std::string word; stream >> word;) {
        std::string kept;
        for (char32_t c : codePoints(word)) {
            if (c == U'\'' || !isUnicodePunctuation(c)) kept += fromCodePoint(c);
        }
        if (kept == "mr") kept = "mister";
        if (!kept.empty()) words.push_back(kept);
    }
    return words;
}

std::size_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

double wordErrorRate(const std::vector<std::string>& references, const std::vector<std::string>& hypotheses) {
    std::size_t errors = 0;
    std::size_t words = 0;
    for (std::size_t i = 0; i < references.size(); ++i) {
        const auto reference = normalisedWords(references[i]);
        errors += editDistance(reference, normalisedWords(i < hypotheses.size() ? hypotheses[i] : std::string()));
        words += reference.size();
    }
    return words ? static_cast<double>(errors) / static_cast<double>(words) : 0.0;
}

PocketSphinxRecognizer::Options privateRecognizerOptions(const std::string& folder) {
    PocketSphinxRecognizer::Options options;
    options.adaptationFile = std::filesystem::path(folder) / "speech-adaptation";
    options.dictionaryCache = std::filesystem::path(folder) / "speech-cache";
    return options;
}

}  // namespace parlune::testing
