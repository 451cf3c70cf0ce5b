// DictationManager over a fake recogniser, audio engine and microphone permission, on virtual time.

#include "core/runtime/VirtualLoop.h"
#include "core/speech/DictationManager.h"
#include "fakes/FakeSpeech.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace parlune;
using namespace parlune::fakes;
using namespace std::chrono_literals;

namespace {

class Dictation : public ::testing::Test {
protected:
    void SetUp() override { create(); }

    void create() {
        manager = DictationManager::create(loop, recognizer, engine, microphone);
        loop.runUntilIdle();
    }
    void authorize() {
        recognizer->answerAuthorization(SpeechAuthorizationStatus::authorized);
        loop.runUntilIdle();
    }
    void start(std::vector<std::string> words = {}) {
        spawn(loop, manager->startRecording(std::move(words)));
        loop.runUntilIdle();
    }
    // Starts the stop; its result lands in `transcript` when it finishes, and the virtual time
    // then in `stoppedAt`.
    TaskHandle stop() {
        transcript.reset();
        stoppedAt.reset();
        auto task = [](std::shared_ptr<DictationManager> m, std::optional<std::string>* out, VirtualLoop* clock,
                       std::optional<Duration>* at) -> Task<void> {
            *out = co_await m->stopRecording();
            *at = clock->elapsed();
        };
        auto handle = spawn(loop, task(manager, &transcript, &loop, &stoppedAt));
        loop.runUntilIdle();
        return handle;
    }
    std::shared_ptr<FakeRecognitionTask> task(std::size_t index) const { return recognizer->tasks.at(index); }

    VirtualLoop loop;
    std::shared_ptr<FakeSpeechRecognizer> recognizer = std::make_shared<FakeSpeechRecognizer>();
    std::shared_ptr<FakeAudioEngine> engine = std::make_shared<FakeAudioEngine>();
    std::shared_ptr<FakeMicrophonePermission> microphone = std::make_shared<FakeMicrophonePermission>();
    std::shared_ptr<DictationManager> manager;
    std::optional<std::string> transcript;
    std::optional<Duration> stoppedAt;
};

}  // namespace

TEST_F(Dictation, ARecordingFromStartToFinalTranscript) {
    EXPECT_EQ(recognizer->authorizationRequests, 1) << "permission is asked at construction";
    authorize();
    start({"Kubernetes", "Parlune"});
    ASSERT_TRUE(manager->isRecording().get());
    EXPECT_FALSE(manager->errorMessage());
    EXPECT_EQ(engine->tapBufferSize, 1024u);
    EXPECT_EQ(engine->tapFormat, engine->format);
    EXPECT_EQ(engine->prepares, 1);

    auto request = task(0)->request;
    EXPECT_TRUE(request->shouldReportPartialResults);
    EXPECT_TRUE(request->addsPunctuation);
    EXPECT_EQ(request->contextualStrings, (std::vector<std::string>{"Kubernetes", "Parlune"}));
    engine->capture(1024);
    engine->capture(1024);
    EXPECT_EQ(request->framesAppended, 2048u);

    recognizer->partial("Deploy");
    recognizer->partial("Deploy with");
    loop.runUntilIdle();
    EXPECT_EQ(manager->transcribedText().get(), "Deploy with");

    stop();
    EXPECT_FALSE(manager->isRecording().get());
    EXPECT_FALSE(engine->running);
    EXPECT_FALSE(engine->hasTap());
    EXPECT_TRUE(request->ended);
    engine->capture(1024);
    EXPECT_EQ(request->framesAppended, 2048u) << "nothing is captured after the stop";

    loop.advance(19ms);
    EXPECT_FALSE(transcript) << "the stop drains until the final result";
    EXPECT_FALSE(task(0)->cancelled);
    loop.advance(1ms);
    recognizer->final("Deploy with Kubernetes.");
    loop.runUntilIdle();
    EXPECT_EQ(transcript, "Deploy with Kubernetes.");
    EXPECT_EQ(stoppedAt, 20ms) << "the final result ends the drain";
    EXPECT_TRUE(task(0)->cancelled);
    EXPECT_EQ(manager->transcribedText().get(), "");
    EXPECT_FALSE(manager->errorMessage()) << "the cancellation error after the stop is dropped";
}

TEST_F(Dictation, AResultAfterTheDrainIsLostAndACancelledStopEndsTheDrainAtOnce) {
    authorize();
    start();
    recognizer->partial("hello");
    stop();
    loop.advance(600ms);
    recognizer->final("Hello world.");
    loop.runUntilIdle();
    EXPECT_EQ(transcript, "hello");
    EXPECT_FALSE(manager->errorMessage()) << "the cancellation error after the stop is dropped";

    start();
    recognizer->partial("Second");
    auto handle = stop();
    loop.advance(100ms);
    handle.cancel();
    loop.runUntilIdle();
    EXPECT_EQ(transcript, "Second") << "the steps after the wait still run";
    EXPECT_TRUE(task(1)->cancelled);
    EXPECT_EQ(manager->transcribedText().get(), "");
    EXPECT_EQ(loop.elapsed(), 700ms);
}

// The drain waits for the final result of the recording being stopped, and never longer than 600 ms.
TEST_F(Dictation, TheDrainEndsWithThisRecordingsFinalResultOrAfter600ms) {
    enum class Late { nothing, partial, final, finalOfEarlierRecording, finalBeforeTheStop };
    const struct {
        const char* name;
        Late late;  // what the recogniser says 20 ms into the drain
        Duration drain;
        const char* transcript;
    } cases[] = {
        {"the final result", Late::final, 20ms, "Book a table for two."},
        {"nothing more", Late::nothing, 600ms, "book a table"},
        {"a partial result", Late::partial, 600ms, "book a table for"},
        {"the final result of the recording before", Late::finalOfEarlierRecording, 600ms, "book a table"},
        {"a final result that came before the stop", Late::finalBeforeTheStop, 0ms, "Book a table."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        create();
        authorize();
        // A recording whose drain was cut short, so its task may still call back.
        start();
        recognizer->partial("earlier words");
        stop().cancel();
        loop.runUntilIdle();
        auto earlier = task(recognizer->tasks.size() - 1);

        start();
        recognizer->partial("book a table");
        if (c.late == Late::finalBeforeTheStop) recognizer->final("Book a table.");
        loop.runUntilIdle();
        const Duration stopAt = loop.elapsed();
        stop();
        loop.advance(20ms);
        if (!transcript) {
            switch (c.late) {
                case Late::nothing:
                case Late::finalBeforeTheStop:
                    break;
                case Late::partial:
                    recognizer->partial("book a table for");
                    break;
                case Late::final:
                    recognizer->final("Book a table for two.");
                    break;
                case Late::finalOfEarlierRecording:
                    FakeSpeechRecognizer::deliver(earlier, "Earlier words.", true);
                    break;
            }
            loop.runUntilIdle();
        }
        loop.advance(c.drain > 20ms ? c.drain - 20ms - 1ms : 0ms);
        if (c.drain > 20ms) {
            EXPECT_FALSE(transcript) << "still draining 1 ms before its end";
            loop.advance(1ms);
        }
        ASSERT_TRUE(transcript);
        EXPECT_EQ(*stoppedAt - stopAt, c.drain);
        EXPECT_EQ(transcript, c.transcript);
        EXPECT_EQ(manager->transcribedText().get(), "");
        EXPECT_FALSE(manager->isRecording().get());
    }
}

// A recording that has ended keeps its number until the next start, so the recogniser can still
// call back with it; what comes then must not reach the next stop, which has no start before it.
TEST_F(Dictation, AResultOfAnEndedRecordingIsDroppedBeforeTheNextStart) {
    struct Case {
        const char* how;
        bool engineStarts;
        std::optional<std::chrono::milliseconds> stopCancelledAfter;
    };
    const Case cases[] = {
        {"the drain ran its course", true, std::nullopt},
        {"the drain was cut short", true, 100ms},
        {"the engine failed to start", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        create();
        authorize();
        engine->startFailure.reset();
        if (!c.engineStarts) engine->startFailure = "no microphone found";
        start();
        recognizer->partial("First hold");
        loop.runUntilIdle();
        if (c.engineStarts) {
            auto handle = stop();
            loop.advance(c.stopCancelledAfter.value_or(600ms));
            handle.cancel();
            loop.runUntilIdle();
            EXPECT_EQ(transcript, "First hold");
        }
        const std::uint64_t ended = manager->sessionID();
        recognizer->final("First hold, finished.");
        loop.runUntilIdle();
        EXPECT_EQ(manager->sessionID(), ended);
        EXPECT_EQ(manager->transcribedText().get(), "");
        stop();
        EXPECT_EQ(transcript, "") << "the next stop hands back nothing of the ended recording";
    }
}

TEST_F(Dictation, UndecidedSpeechPermissionFailsTheStartUntilTheAnswerComes) {
    start();
    EXPECT_EQ(manager->errorMessage(), "Speech recognition not authorized");
    EXPECT_FALSE(manager->isRecording().get());
    EXPECT_TRUE(recognizer->tasks.empty());
    EXPECT_EQ(manager->authorizationStatus(), SpeechAuthorizationStatus::notDetermined);

    std::vector<SpeechAuthorizationStatus> observed;
    auto subscription = manager->observeAuthorizationStatus([&](SpeechAuthorizationStatus status) { observed.push_back(status); });
    authorize();
    EXPECT_EQ(manager->authorizationStatus(), SpeechAuthorizationStatus::authorized);
    EXPECT_EQ(observed, std::vector<SpeechAuthorizationStatus>{SpeechAuthorizationStatus::authorized});
    EXPECT_EQ(manager->errorMessage(), "Speech recognition not authorized") << "an authorized answer leaves the message alone";
    start();
    EXPECT_TRUE(manager->isRecording().get());
    EXPECT_EQ(recognizer->authorizationRequests, 1) << "a start asks no new question";
}

TEST_F(Dictation, DeniedSpeechPermissionKeepsTheLongMessageUntilAStartReplacesIt) {
    for (auto status : {SpeechAuthorizationStatus::denied, SpeechAuthorizationStatus::restricted}) {
        create();
        recognizer->answerAuthorization(status);
        loop.runUntilIdle();
        EXPECT_EQ(manager->errorMessage(),
                  "Speech recognition not authorized. Please enable in System Settings > Privacy & Security > Speech Recognition.");
        start();
        EXPECT_EQ(manager->errorMessage(), "Speech recognition not authorized");
        stop();
        EXPECT_EQ(transcript, "");
    }
}

TEST_F(Dictation, UndecidedMicrophoneIsAskedAndRecordingBeginsOnlyWhenGranted) {
    authorize();
    for (bool granted : {false, true}) {
        microphone->current = MicrophoneAuthorization::notDetermined;
        start();
        EXPECT_EQ(microphone->requests, granted ? 2 : 1);
        EXPECT_FALSE(engine->running) << "the start waits for the answer";
        EXPECT_TRUE(recognizer->tasks.empty());
        microphone->answer(granted);
        loop.runUntilIdle();
        EXPECT_EQ(manager->isRecording().get(), granted);
        EXPECT_EQ(engine->running, granted);
        if (!granted) {
            EXPECT_EQ(manager->errorMessage(),
                      "Microphone access not granted. Please enable in System Settings > Privacy & Security > Microphone.");
        }
    }
    for (auto refused : {MicrophoneAuthorization::denied, MicrophoneAuthorization::restricted}) {
        stop();
        loop.advance(600ms);
        microphone->current = refused;
        start();
        EXPECT_FALSE(manager->isRecording().get());
        EXPECT_EQ(microphone->requests, 2) << "a refusal is not asked again";
    }
}

TEST_F(Dictation, StartFailuresLeaveTheManagerIdleWithTheirMessage) {
    authorize();
    recognizer->available = false;
    start();
    EXPECT_EQ(manager->errorMessage(), "Speech recognizer not available");

    recognizer->available = true;
    recognizer->failRequests = true;
    start();
    EXPECT_EQ(manager->errorMessage(), "Unable to create recognition request");
    EXPECT_FALSE(manager->isRecording().get());
    EXPECT_FALSE(engine->hasTap());

    auto none = DictationManager::create(loop, nullptr, engine, microphone);
    loop.runUntilIdle();
    EXPECT_EQ(none->authorizationStatus(), SpeechAuthorizationStatus::restricted);
    spawn(loop, none->startRecording({}));
    loop.runUntilIdle();
    EXPECT_EQ(none->errorMessage(), "Speech recognition not authorized");
}

TEST_F(Dictation, AnEngineThatFailsIsTornDownAndTheNextStartSucceeds) {
    authorize();
    start();
    recognizer->partial("Half a thought");
    loop.runUntilIdle();
    stop();
    loop.advance(600ms);

    engine->startFailure = "no microphone found";
    start();
    EXPECT_EQ(manager->errorMessage(), "Failed to start audio engine: no microphone found");
    EXPECT_FALSE(manager->isRecording().get());
    EXPECT_FALSE(engine->hasTap()) << "no tap remains after the tear-down";
    EXPECT_TRUE(task(1)->request->ended);
    EXPECT_TRUE(task(1)->cancelled);
    loop.runUntilIdle();
    EXPECT_EQ(manager->errorMessage(), "Failed to start audio engine: no microphone found")
        << "the tear-down's cancellation error does not replace the cause";
    stop();
    EXPECT_EQ(transcript, "") << "a failed start leaves an empty transcript";

    engine->startFailure.reset();
    start();
    EXPECT_TRUE(manager->isRecording().get());
    EXPECT_FALSE(manager->errorMessage());
    engine->capture(1024);
    EXPECT_EQ(task(2)->request->framesAppended, 1024u);
}

TEST_F(Dictation, StaleResultsAreIgnoredAndTheNewestResultWins) {
    authorize();
    start();
    auto first = task(0);
    stop();
    start();
    ASSERT_TRUE(manager->isRecording().get()) << "a start during the drain is not refused";
    EXPECT_EQ(manager->sessionID(), 2u);
    FakeSpeechRecognizer::deliver(first, "old words", false);
    loop.runUntilIdle();
    EXPECT_EQ(manager->transcribedText().get(), "") << "a partial of an earlier recording is ignored";

    recognizer->final("One.");
    recognizer->partial("One two");
    loop.runUntilIdle();
    EXPECT_EQ(manager->transcribedText().get(), "One two") << "partial and final alike: the newest wins";

    recognizer->fail("The decoder stopped");
    loop.runUntilIdle();
    EXPECT_EQ(manager->errorMessage(), "Recognition error: The decoder stopped");
    EXPECT_TRUE(manager->isRecording().get()) << "an error does not stop the recording";
    EXPECT_EQ(manager->transcribedText().get(), "One two");
    loop.advance(1s);
}

TEST_F(Dictation, StopWithNothingRecordingHandsBackTheTextAndClearsIt) {
    authorize();
    stop();
    EXPECT_EQ(transcript, "");
    EXPECT_EQ(loop.elapsed(), 0ms) << "no drain when nothing records";

    microphone->current = MicrophoneAuthorization::notDetermined;
    start();
    stop();
    EXPECT_EQ(transcript, "") << "a stop while the start waits for the microphone finds nothing recording";
    EXPECT_EQ(loop.elapsed(), 0ms);
    microphone->answer(true);
    loop.runUntilIdle();
    EXPECT_TRUE(manager->isRecording().get()) << "the start goes on after its wait";
}

TEST_F(Dictation, TheTapIsSafeWhileTheLoopReplacesTheRequest) {
    authorize();
    std::atomic<bool> done{false};
    std::thread capture([&] {
        while (!done) engine->capture(16);
    });
    for (int round = 0; round < 200; ++round) {
        start();
        stop();
        loop.advance(600ms);
    }
    done = true;
    capture.join();
    for (const auto& each : recognizer->tasks) EXPECT_EQ(each->request->framesAfterEnd, 0u);
}

// The choice `model` records with the neural recogniser of the installed model, made once and kept
// warm; without a model, or while its recogniser is not available, the on-device one takes the
// recording; another choice or another model releases it, after the recording that uses it.
TEST_F(Dictation, TheModelChoiceRecordsWithTheInstalledModelsRecognizer) {
    authorize();
    std::vector<SpeechModelLayout> made;
    std::vector<std::weak_ptr<FakeSpeechRecognizer>> neural;
    manager->setModelRecognizerFactory([&](const SpeechModelLayout& layout) {
        made.push_back(layout);
        auto fresh = std::make_shared<FakeSpeechRecognizer>();
        neural.push_back(fresh);
        return fresh;
    });
    manager->setRecognizerChoice(RecognizerChoice::model);
    EXPECT_TRUE(made.empty()) << "no model installed yet";
    start();
    ASSERT_EQ(recognizer->tasks.size(), 1u) << "without a model the on-device recogniser records";
    stop();
    loop.advance(600ms);

    SpeechModelLayout layout;
    layout.family = SpeechModelFamily::streamingTransducer;
    layout.folder = "/models/tiny";
    layout.tokens = "tokens.txt";
    manager->setSpeechModel(layout);
    manager->setSpeechModel(layout);
    ASSERT_EQ(made.size(), 1u) << "the same model is loaded once";
    EXPECT_EQ(made[0].folder, "/models/tiny");

    neural[0].lock()->available = false;
    start();
    EXPECT_EQ(recognizer->tasks.size(), 2u) << "a model still loading leaves the recording to the on-device recogniser";
    stop();
    loop.advance(600ms);

    neural[0].lock()->available = true;
    start();
    ASSERT_EQ(neural[0].lock()->tasks.size(), 1u);
    EXPECT_EQ(recognizer->tasks.size(), 2u);
    neural[0].lock()->partial("Hello");
    loop.runUntilIdle();
    EXPECT_EQ(manager->transcribedText().get(), "Hello");

    // Choosing the on-device recogniser mid-recording releases the model once the recording ends.
    manager->setRecognizerChoice(RecognizerChoice::device);
    EXPECT_FALSE(manager->modelRecognizer());
    ASSERT_FALSE(neural[0].expired()) << "the recording in progress keeps its recogniser";
    stop();
    neural[0].lock()->final("Hello world.");
    loop.runUntilIdle();
    EXPECT_EQ(transcript, "Hello world.");
    EXPECT_TRUE(neural[0].expired()) << "the model is released after the recording";

    // Back to the model, then another model: the first is released before the second is made.
    manager->setRecognizerChoice(RecognizerChoice::model);
    ASSERT_EQ(made.size(), 2u);
    SpeechModelLayout other = layout;
    other.folder = "/models/other";
    manager->setSpeechModel(other);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_TRUE(neural[1].expired());
    EXPECT_EQ(made[2].folder, "/models/other");
    manager->setSpeechModel(std::nullopt);
    EXPECT_TRUE(neural[2].expired());
    EXPECT_EQ(std::string(rawValue(RecognizerChoice::model)), "model");
}
