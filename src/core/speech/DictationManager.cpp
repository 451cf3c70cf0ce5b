#include "core/speech/DictationManager.h"

#include "core/log/Log.h"

#include <utility>

namespace parlune {

std::shared_ptr<DictationManager> DictationManager::create(EventLoop& loop, std::shared_ptr<SpeechRecognizer> recognizer,
                                                           std::shared_ptr<AudioEngine> audioEngine,
                                                           std::shared_ptr<MicrophonePermission> microphone) {
    std::shared_ptr<DictationManager> manager(
        new DictationManager(loop, std::move(recognizer), std::move(audioEngine), std::move(microphone)));
    manager->checkAuthorizationStatus();
    return manager;
}

DictationManager::DictationManager(EventLoop& loop, std::shared_ptr<SpeechRecognizer> recognizer,
                                   std::shared_ptr<AudioEngine> audioEngine,
                                   std::shared_ptr<MicrophonePermission> microphone)
    : loop_(loop),
      speechRecognizer_(std::move(recognizer)),
      audioEngine_(std::move(audioEngine)),
      microphone_(std::move(microphone)) {}

DictationManager::~DictationManager() {
    // The capture thread must not reach a request of ours once we are gone.
    if (audioEngine_->isRunning()) audioEngine_->stop();
    audioEngine_->removeTap();
    tapRequest_->store(nullptr);
    if (recognitionTask_) recognitionTask_->cancel();
}

void DictationManager::checkAuthorizationStatus() {
    if (!speechRecognizer_) {
        // Without a recogniser nothing can be authorised; the answer still comes as a later job.
        loop_.post(weakly(shared_from_this(), [](DictationManager& self) {
            self.authorizationStatus_.set(SpeechAuthorizationStatus::restricted);
            self.errorMessage_ = speechDeniedMessage;
        }));
        return;
    }
    speechRecognizer_->requestAuthorization(
        [loop = &loop_, weakSelf = weak_from_this()](SpeechAuthorizationStatus status) {
            loop->post([weakSelf, status] {
                auto self = weakSelf.lock();
                if (!self) return;
                self->authorizationStatus_.set(status);
                if (status != SpeechAuthorizationStatus::authorized) self->errorMessage_ = speechDeniedMessage;
            });
        });
}

Task<bool> DictationManager::requestMicrophonePermission() {
    switch (microphone_->status()) {
        case MicrophoneAuthorization::authorized:
            co_return true;
        case MicrophoneAuthorization::denied:
        case MicrophoneAuthorization::restricted:
            co_return false;
        case MicrophoneAuthorization::notDetermined:
            break;
    }
    Completion<bool> answer;
    microphone_->requestAccess([loop = &loop_, answer](bool granted) mutable {
        loop->post([answer, granted]() mutable { answer.resolve(granted); });
    });
    co_return co_await answer;
}

void DictationManager::setRecognitionRequest(std::shared_ptr<SpeechRecognitionRequest> request) {
    recognitionRequest_ = request;
    tapRequest_->store(std::move(request));
}

Task<void> DictationManager::startRecording(std::vector<std::string> contextualStrings) {
    const std::uint64_t recordingNumber = ++sessionID_;
    listeningRecording_ = recordingNumber;
    finalResult_ = AsyncEvent();
    transcribedText_.set(std::string());
    errorMessage_.reset();

    if (authorizationStatus_.get() != SpeechAuthorizationStatus::authorized) {
        errorMessage_ = speechNotAuthorizedMessage;
        co_return;
    }

    // Keep ourselves alive across the wait for the user's answer.
    auto self = shared_from_this();
    if (!co_await requestMicrophonePermission()) {
        errorMessage_ = microphoneDeniedMessage;
        co_return;
    }

    const std::shared_ptr<SpeechRecognizer> recognizer = recognizerForRecording();
    if (!recognizer || !recognizer->isAvailable()) {
        errorMessage_ = recognizerUnavailableMessage;
        co_return;
    }

    if (recognitionTask_) {
        recognitionTask_->cancel();
        recognitionTask_.reset();
    }

    recordingRecognizer_ = recognizer;
    setRecognitionRequest(recognizer->makeRequest());
    if (!recognitionRequest_) {
        errorMessage_ = noRequestMessage;
        co_return;
    }
    recognitionRequest_->shouldReportPartialResults = true;
    recognitionRequest_->addsPunctuation = true;
    const bool keepAudio = recognizerChoice_ == RecognizerChoice::server && transcriptionServer_;
    recordingAudio_ = keepAudio ? std::make_shared<RecordingAudio>() : nullptr;
    recordingWords_ = keepAudio ? contextualStrings : std::vector<std::string>();
    if (!contextualStrings.empty()) recognitionRequest_->contextualStrings = std::move(contextualStrings);

    recognitionTask_ = recognizer->recognitionTask(recognitionRequest_, resultHandler(recordingNumber));

    const AudioFormat format = audioEngine_->inputFormat();
    // The block runs on the capture thread: it only appends, to whatever request is current then.
    const bool tapInstalled = audioEngine_->installTap(tapBufferSize, format, [slot = tapRequest_, audio = recordingAudio_](const AudioBuffer& buffer) {
        if (auto request = slot->load()) request->append(buffer);
        if (audio) audio->append(buffer);
    });
    if (!tapInstalled) {
        errorMessage_ = std::string(engineFailedPrefix) + "the microphone input is already in use by another recording";
        tearDownAudioPipeline();
        co_return;
    }

    audioEngine_->prepare();
    if (auto failure = audioEngine_->start()) {
        errorMessage_ = std::string(engineFailedPrefix) + *failure;
        tearDownAudioPipeline();
        co_return;
    }
    isRecording_.set(true);
}

RecognitionResultHandler DictationManager::resultHandler(std::uint64_t recordingNumber) {
    return [loop = &loop_, weakSelf = weak_from_this(), recordingNumber](std::optional<RecognitionResult> result,
                                                                         std::optional<RecognitionError> error) {
        loop->post([weakSelf, recordingNumber, result = std::move(result), error = std::move(error)] {
            if (auto self = weakSelf.lock()) self->handleResult(recordingNumber, result, error);
        });
    };
}

void DictationManager::handleResult(std::uint64_t recordingNumber, const std::optional<RecognitionResult>& result,
                                    const std::optional<RecognitionError>& error) {
    if (recordingNumber != sessionID_ || recordingNumber != listeningRecording_) return;
    if (result) transcribedText_.set(result->formattedString);
    if (result && result->isFinal) finalResult_.resolve(Done{});
    if (error && isRecording_.get()) errorMessage_ = std::string(recognitionErrorPrefix) + error->localizedDescription;
}

Task<std::string> DictationManager::stopRecording() {
    if (!isRecording_.get()) {
        std::string result = transcribedText_.get();
        transcribedText_.set(std::string());
        co_return result;
    }
    auto self = shared_from_this();
    const std::uint64_t stopping = sessionID_;
    isRecording_.set(false);

    if (audioEngine_->isRunning()) {
        audioEngine_->stop();
        audioEngine_->removeTap();
    }
    if (recognitionRequest_) recognitionRequest_->endAudio();

    const TaskContext context = co_await thisTask();
    // The server starts on the audio at once and works while the recogniser drains, however soon
    // that ends; cancelling this task aborts its request too.
    std::optional<Completion<TranscriptionServer::Reply>> serverReply;
    if (auto audio = std::exchange(recordingAudio_, nullptr); audio && transcriptionServer_) {
        RecordingAudio::Taken taken = audio->take();
        if (taken.unusable) {
            log::line("⚠️ Transcription server not asked: " + *taken.unusable + ", using the on-device transcript");
        } else {
            serverReply.emplace();
            detail::startDetached(TaskContext{context.loop, CancelState::childOf(context.cancel)},
                                  transcriptionServer_->transcribe(std::move(taken.samples), std::move(recordingWords_)),
                                  [reply = *serverReply](TranscriptionServer::Reply value) mutable { reply.resolve(std::move(value)); },
                                  true);
        }
    }
    recordingWords_.clear();

    // The recogniser's last results arrive meanwhile. The wait ends with this recording's final
    // result (at once when it has come already), at the latest after `drainTime`, and at once when
    // this task is cancelled.
    AsyncEvent drained = finalResult_;
    TimerHandle timer = context.loop->postAfter(drainTime, [drained]() mutable { drained.resolve(Done{}); });
    const std::uint64_t cancelRegistration =
        context.cancel ? context.cancel->onCancel([drained]() mutable { drained.resolve(Done{}); }) : 0;
    co_await drained;
    timer.cancel();
    if (context.cancel) context.cancel->removeOnCancel(cancelRegistration);

    std::string result = transcribedText_.get();
    // Whatever the recogniser still says about this recording comes too late to be used.
    if (listeningRecording_ == stopping) listeningRecording_ = 0;
    setRecognitionRequest(nullptr);
    if (recognitionTask_) {
        recognitionTask_->cancel();
        recognitionTask_.reset();
    }
    recordingRecognizer_.reset();
    transcribedText_.set(std::string());

    if (serverReply) {
        const TranscriptionServer::Reply reply = co_await *serverReply;
        if (reply.text) {
            result = *reply.text;
        } else {
            log::line("⚠️ Transcription server failed (" + reply.failure + "), using the on-device transcript");
        }
    }
    co_return result;
}

namespace {

bool sameModel(const SpeechModelLayout& a, const SpeechModelLayout& b) {
    return a.family == b.family && a.folder == b.folder && a.tokens == b.tokens && a.encoder == b.encoder &&
           a.decoder == b.decoder && a.joiner == b.joiner && a.preprocessor == b.preprocessor &&
           a.uncachedDecoder == b.uncachedDecoder && a.cachedDecoder == b.cachedDecoder;
}

}  // namespace

void DictationManager::setRecognizerChoice(RecognizerChoice choice) {
    recognizerChoice_ = choice;
    updateModelRecognizer();
}

void DictationManager::setModelRecognizerFactory(ModelRecognizerFactory factory) {
    modelRecognizerFactory_ = std::move(factory);
    updateModelRecognizer();
}

void DictationManager::setSpeechModel(std::optional<SpeechModelLayout> model) {
    speechModel_ = std::move(model);
    updateModelRecognizer();
}

void DictationManager::updateModelRecognizer() {
    const bool wanted = recognizerChoice_ == RecognizerChoice::model && speechModel_ && modelRecognizerFactory_;
    if (wanted && modelRecognizer_ && modelRecognizerLayout_ && sameModel(*modelRecognizerLayout_, *speechModel_)) return;
    // The one in use goes first: two models need not fit in memory at once. A recording in
    // progress keeps it until its stop.
    modelRecognizer_.reset();
    modelRecognizerLayout_.reset();
    if (!wanted) return;
    log::line("Loading the speech model in " + speechModel_->folder + " (" + rawValue(speechModel_->family) + ")");
    modelRecognizer_ = modelRecognizerFactory_(*speechModel_);
    if (modelRecognizer_) modelRecognizerLayout_ = speechModel_;
}

std::shared_ptr<SpeechRecognizer> DictationManager::recognizerForRecording() {
    if (recognizerChoice_ != RecognizerChoice::model) return speechRecognizer_;
    if (modelRecognizer_ && modelRecognizer_->isAvailable()) return modelRecognizer_;
    if (!speechModel_) {
        log::line("⚠️ No speech model is installed, using the on-device recognizer");
    } else {
        log::line("⚠️ The speech model is not ready, using the on-device recognizer");
    }
    return speechRecognizer_;
}

void DictationManager::tearDownAudioPipeline() {
    if (audioEngine_->isRunning()) audioEngine_->stop();
    audioEngine_->removeTap();
    recordingAudio_.reset();
    recordingWords_.clear();
    if (recognitionRequest_) recognitionRequest_->endAudio();
    setRecognitionRequest(nullptr);
    if (recognitionTask_) {
        recognitionTask_->cancel();
        recognitionTask_.reset();
    }
    recordingRecognizer_.reset();
    isRecording_.set(false);
    transcribedText_.set(std::string());
    listeningRecording_ = 0;
}

}  // namespace parlune
