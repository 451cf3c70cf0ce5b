#pragma once

#include "core/speech/SpeechModel.h"
#include "linux/speech/SileroVad.h"
#include "platform/SpeechRecognizer.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace parlune {

// The neural recogniser: an installed speech model run by the sherpa-onnx runtime, kept warm for
// the recogniser's life on its own worker thread, where each appended buffer is handled as it
// comes.
//
// A streaming transducer decodes while the user speaks and reports a partial result whenever the
// text changes; the whole-utterance families (NeMo transducer, Whisper, Moonshine) keep the
// recording and decode it once the audio ends, from the first speech to the last. Either way the
// Silero voice activity model listens along, and a recording in which it heard no speech ends with
// an empty final result, whatever the model made of the noise.
//
// Word hints become hotwords for a streaming transducer whose folder holds the BPE vocabulary
// (bpe.vocab) the runtime needs to spell them; the other families decode without them. The final
// text gets the same treatment as the on-device recogniser's: hint words in the user's spelling, a
// capital first letter and a full stop when asked for.
//
// Loading starts at construction; until it has finished the recogniser is not available and
// permission requests wait for it. Recognition is authorized when the model loads.
class SherpaOnnxRecognizer final : public SpeechRecognizer {
public:
    struct Options {
        SpeechModelLayout model;
        // Empty: no voice activity detection.
        std::filesystem::path vadModel = SileroVad::defaultModel();
        int threads = 2;
    };

    explicit SherpaOnnxRecognizer(Options options);
    // Waits for the worker to end and releases the model.
    ~SherpaOnnxRecognizer() override;
    SherpaOnnxRecognizer(const SherpaOnnxRecognizer&) = delete;
    SherpaOnnxRecognizer& operator=(const SherpaOnnxRecognizer&) = delete;

    bool isAvailable() const override;
    void requestAuthorization(std::function<void(SpeechAuthorizationStatus)> callback) override;
    std::shared_ptr<SpeechRecognitionRequest> makeRequest() override;
    std::shared_ptr<RecognitionTask> recognitionTask(std::shared_ptr<SpeechRecognitionRequest> request,
                                                     RecognitionResultHandler handler) override;

    // The version the loaded runtime reports about itself, and the one this program was built for.
    static std::string runtimeVersion();
    static std::string expectedRuntimeVersion();

    // Why the model did not load; empty while loading and once loaded. Any thread.
    std::string loadError() const;
    // Whether the voice activity model listens along. Any thread, after loading.
    bool detectsSpeech() const;
    // Buffers appended but not yet handled. Any thread.
    std::size_t pendingBuffers() const;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace parlune
