#pragma once

// Shared by the neural recogniser and voice activity tests: the tiny generated model, sounds made
// by sox and flite, and one recognition run.

#include "core/speech/SpeechModel.h"
#include "linux/speech/RecognitionRun.h"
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

}  // namespace parlune::testing
