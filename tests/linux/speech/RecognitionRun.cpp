#include "linux/speech/RecognitionRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace parlune::testing {

Recognition recognise(SpeechRecognizer& recognizer, const std::vector<std::int16_t>& samples,
                      std::vector<std::string> contextualStrings, std::chrono::seconds timeout) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        Recognition recognition;
        bool done = false;
    };
    auto shared = std::make_shared<Shared>();
    auto request = recognizer.makeRequest();
    request->shouldReportPartialResults = true;
    request->addsPunctuation = true;
    request->contextualStrings = std::move(contextualStrings);
    auto task = recognizer.recognitionTask(request, [shared](std::optional<RecognitionResult> result,
                                                             std::optional<RecognitionError> error) {
        std::lock_guard lock(shared->mutex);
        if (result && !result->isFinal) shared->recognition.partials.push_back(result->formattedString);
        if (result && result->isFinal) shared->recognition.final = result->formattedString;
        if (error) shared->recognition.error = error->localizedDescription;
        if ((result && result->isFinal) || error) shared->done = true;
        shared->changed.notify_all();
    });
    for (std::size_t offset = 0; offset < samples.size(); offset += 1024) {
        const std::size_t frames = std::min<std::size_t>(1024, samples.size() - offset);
        request->append(AudioBuffer{samples.data() + offset, frames, {16000, 1}});
    }
    request->endAudio();
    std::unique_lock lock(shared->mutex);
    EXPECT_TRUE(shared->changed.wait_for(lock, timeout, [&] { return shared->done; })) << "no final result in time";
    return shared->recognition;
}

SpeechAuthorizationStatus waitForAuthorization(SpeechRecognizer& recognizer, std::chrono::seconds timeout) {
    auto answer = std::make_shared<std::promise<SpeechAuthorizationStatus>>();
    auto future = answer->get_future();
    recognizer.requestAuthorization([answer](SpeechAuthorizationStatus status) { answer->set_value(status); });
    if (future.wait_for(timeout) != std::future_status::ready) {
        ADD_FAILURE() << "the recogniser did not answer in time";
        return SpeechAuthorizationStatus::notDetermined;
    }
    return future.get();
}

}  // namespace parlune::testing
