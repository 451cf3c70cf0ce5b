#pragma once

// Shared by the speech adapter tests: fixtures, word error rate, and one recognition run.

#include "linux/speech/PocketSphinxRecognizer.h"
#include "linux/speech/RecognitionRun.h"
#include "linux/speech/SpeechAudio.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace parlune::testing {

struct Utterance {
    std::string file;       // path of the WAV
    std::string reference;  // what is said
};

// The flite samples the build speaks (rms voice), and two recordings of real read speech.
std::vector<Utterance> fliteSamples();
std::vector<Utterance> readSpeech();

SpeechSamples loadSpeech(const std::string& file);

// Word error rate of `hypothesis` against `reference`, both compared as lower-case words without
// punctuation ("mr" counts as "mister").
double wordErrorRate(const std::vector<std::string>& references, const std::vector<std::string>& hypotheses);

// The default options, with the speech adaptation kept in `folder` instead of the user's state folder.
PocketSphinxRecognizer::Options privateRecognizerOptions(const std::string& folder);

}  // namespace parlune::testing
