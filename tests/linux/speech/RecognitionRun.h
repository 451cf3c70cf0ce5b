#pragma once

// One recognition run, for the tests of every recogniser on this computer.

#include "platform/SpeechRecognizer.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parlune::testing {

struct Recognition {
    std::vector<std::string> partials;
    std::optional<std::string> final;
    std::optional<std::string> error;
};

// Feeds `samples` (16 kHz mono) to a new request in buffers of 1024 frames, ends the audio and waits
// (bounded) for the final result or an error.
Recognition recognise(SpeechRecognizer& recognizer, const std::vector<std::int16_t>& samples,
                      std::vector<std::string> contextualStrings = {},
                      std::chrono::seconds timeout = std::chrono::seconds(60));

// Waits (bounded) until the recogniser has loaded and answers a permission request.
SpeechAuthorizationStatus waitForAuthorization(SpeechRecognizer& recognizer,
                                               std::chrono::seconds timeout = std::chrono::seconds(60));

}  // namespace parlune::testing
