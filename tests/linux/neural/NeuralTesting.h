#pragma once

// Shared by the neural recogniser and voice activity tests: the tiny generated model, sounds made
// by sox and flite, and one recognition run.

#include "core/speech/SpeechModel.h"
#include "platform/SpeechRecognizer.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parlune::testing {

// Writes the tiny streaming transducer (random weights, the runtime's metadata) into `folder`;
// false, with a test failure, when the generator fails.
bool writeTinyModel(const std::string& folder);
SpeechModelLayout tinyModelLayout(const std::string& folder);

// 16 kHz mono samples: digital silence, pink noise from sox, and the flite sentence with `padding`
// seconds of silence before and after it.
std::vector<std::int16_t> silence(double seconds);
std::vector<std::int16_t> pinkNoise(const std::string& folder, double seconds, double amplitude);
std::vector<std::int16_t> fliteSentence(double padding);

struct NeuralRecognition {
    std::vector<std::string> partials;
    std::optional<std::string> final;
    std::optional<std::string> error;
};

// Feeds `samples` to a new request in buffers of 1024 frames, ends the audio and waits (bounded) for
// the final result or an error.
NeuralRecognition recogniseWith(SpeechRecognizer& recognizer, const std::vector<std::int16_t>& samples,
                                std::vector<std::string> contextualStrings = {},
                                std::chrono::seconds timeout = std::chrono::seconds(60));

// Waits (bounded) for the recogniser's answer to a permission request.
SpeechAuthorizationStatus authorizationOf(SpeechRecognizer& recognizer, std::chrono::seconds timeout = std::chrono::seconds(60));

}  // namespace parlune::testing
