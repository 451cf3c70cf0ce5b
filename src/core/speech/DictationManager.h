#pragma once

#include "core/runtime/EventLoop.h"
#include "core/runtime/Property.h"
#include "core/runtime/Task.h"
#include "core/session/Workers.h"
#include "core/speech/SpeechModel.h"
#include "core/speech/TranscriptionServer.h"
#include "platform/AudioEngine.h"
#include "platform/SpeechRecognizer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlune {

// Records the microphone and turns the speech into text while the hotkey is held: owns the audio
// engine, the recogniser, and the request and task of the current recording, and tracks the speech
// and microphone permissions. Lives on the main loop; the recogniser's handlers and the capture tap
// reach it from other threads only as described at each member.
class DictationManager final : public IDictationManager, public std::enable_shared_from_this<DictationManager> {
public:
    static constexpr std::size_t tapBufferSize = 1024;
    static constexpr std::chrono::milliseconds drainTime{600};

    static constexpr const char* speechDeniedMessage =
        "Speech recognition not authorized. Please enable in System Settings > Privacy & Security > Speech Recognition.";
    static constexpr const char* speechNotAuthorizedMessage = "Speech recognition not authorized";
    static constexpr const char* microphoneDeniedMessage =
        "Microphone access not granted. Please enable in System Settings > Privacy & Security > Microphone.";
    static constexpr const char* recognizerUnavailableMessage = "Speech recognizer not available";
    static constexpr const char* noRequestMessage = "Unable to create recognition request";
    static constexpr const char* engineFailedPrefix = "Failed to start audio engine: ";
    static constexpr const char* recognitionErrorPrefix = "Recognition error: ";

    // `recognizer` may be none (no recogniser for the locale). Asks for speech-recognition permission
    // at once.
    static std::shared_ptr<DictationManager> create(EventLoop& loop, std::shared_ptr<SpeechRecognizer> recognizer,
                                                    std::shared_ptr<AudioEngine> audioEngine,
                                                    std::shared_ptr<MicrophonePermission> microphone);
    ~DictationManager() override;
    DictationManager(const DictationManager&) = delete;
    DictationManager& operator=(const DictationManager&) = delete;

    const Property<bool>& isRecording() const override { return isRecording_; }
    // The newest transcription of the current recording, partial or final.
    const Property<std::string>& transcribedText() const { return transcribedText_; }
    SpeechAuthorizationStatus authorizationStatus() const override { return authorizationStatus_.get(); }
    Subscription observeAuthorizationStatus(std::function<void(SpeechAuthorizationStatus)> observer) override {
        return authorizationStatus_.observe(std::move(observer));
    }
    std::optional<std::string> errorMessage() const override { return errorMessage_; }
    std::uint64_t sessionID() const { return sessionID_; }

    // Asks the recogniser for permission and returns at once; the answer is stored when it arrives.
    void checkAuthorizationStatus();
    // True when microphone access is granted (asking the user and waiting when undecided).
    Task<bool> requestMicrophonePermission();

    Task<void> startRecording(std::vector<std::string> contextualStrings) override;
    Task<std::string> stopRecording() override;

    // The transcription server asked for the final transcript when the choice is `server` (none:
    // the recogniser on this computer always gives it). While it is chosen, each recording's audio
    // is kept, and when the recording stops it is sent at once, in parallel with the drain; its
    // answer replaces the recogniser's transcript, and any failure keeps that transcript with one
    // log line. Main loop.
    void setTranscriptionServer(std::shared_ptr<TranscriptionServer> server) { transcriptionServer_ = std::move(server); }
    void setRecognizerChoice(RecognizerChoice choice) override;
    RecognizerChoice recognizerChoice() const { return recognizerChoice_; }

    // The neural recogniser for an installed speech model (the platform's; made on the main loop,
    // loading in the background).
    using ModelRecognizerFactory = std::function<std::shared_ptr<SpeechRecognizer>(const SpeechModelLayout&)>;
    void setModelRecognizerFactory(ModelRecognizerFactory factory);
    // The installed model that the choice `model` recognises with; none while no model is
    // installed. While the choice is `model` its recogniser is made at once and kept warm; choosing
    // another recogniser or another model releases it. A recording started while it is missing,
    // still loading or failed to load uses the on-device recogniser, with a log line. Main loop.
    void setSpeechModel(std::optional<SpeechModelLayout> model) override;
    // The neural recogniser kept warm right now, if any.
    const std::shared_ptr<SpeechRecognizer>& modelRecognizer() const { return modelRecognizer_; }

private:
    // The request the capture tap appends to; replaced on the main loop while the capture thread reads it.
    using RequestSlot = std::atomic<std::shared_ptr<SpeechRecognitionRequest>>;

    DictationManager(EventLoop& loop, std::shared_ptr<SpeechRecognizer> recognizer,
                     std::shared_ptr<AudioEngine> audioEngine, std::shared_ptr<MicrophonePermission> microphone);

    void setRecognitionRequest(std::shared_ptr<SpeechRecognitionRequest> request);
    RecognitionResultHandler resultHandler(std::uint64_t recordingNumber);
    void handleResult(std::uint64_t recordingNumber, const std::optional<RecognitionResult>& result,
                      const std::optional<RecognitionError>& error);
    void tearDownAudioPipeline();
    // Makes or releases the neural recogniser to match the choice and the model.
    void updateModelRecognizer();
    // The recogniser the next recording uses.
    std::shared_ptr<SpeechRecognizer> recognizerForRecording();

    EventLoop& loop_;
    Property<bool> isRecording_{false};
    Property<std::string> transcribedText_;
    Property<SpeechAuthorizationStatus> authorizationStatus_{SpeechAuthorizationStatus::notDetermined};
    std::optional<std::string> errorMessage_;
    const std::shared_ptr<SpeechRecognizer> speechRecognizer_;
    ModelRecognizerFactory modelRecognizerFactory_;
    std::optional<SpeechModelLayout> speechModel_;
    std::shared_ptr<SpeechRecognizer> modelRecognizer_;
    std::optional<SpeechModelLayout> modelRecognizerLayout_;  // what modelRecognizer_ was made for
    // The recogniser of the current recording's request and task.
    std::shared_ptr<SpeechRecognizer> recordingRecognizer_;
    std::shared_ptr<SpeechRecognitionRequest> recognitionRequest_;
    std::shared_ptr<RecognitionTask> recognitionTask_;
    const std::shared_ptr<AudioEngine> audioEngine_;
    const std::shared_ptr<MicrophonePermission> microphone_;
    std::uint64_t sessionID_ = 0;
    // The recording whose recogniser callbacks are still taken: the current one from its start until
    // its stop has taken the transcript or it has been torn down; 0 then. A recording that has ended
    // keeps its number as `sessionID_` until the next start, and its late results must not become
    // the transcript that the next stop hands back.
    std::uint64_t listeningRecording_ = 0;
    const std::shared_ptr<RequestSlot> tapRequest_ = std::make_shared<RequestSlot>();
    std::shared_ptr<TranscriptionServer> transcriptionServer_;
    RecognizerChoice recognizerChoice_ = RecognizerChoice::device;
    // The audio of the current recording, kept only when the server gives the final transcript.
    std::shared_ptr<RecordingAudio> recordingAudio_;
    std::vector<std::string> recordingWords_;
    // Resolved when the recogniser has given the current recording's final result, after which it
    // says nothing more about it: the stop's drain ends then. Each start makes a new one, so a
    // final result of an earlier recording ends no later drain.
    AsyncEvent finalResult_;
};

}  // namespace parlune
