#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct SherpaOnnxVoiceActivityDetector;

namespace parlune {

// Finds speech in 16 kHz mono audio with the Silero voice activity model, run by the neural speech
// runtime. One detector serves one recording at a time: fed as the audio comes, asked at the end.
// Not thread-safe; its owner's thread only.
class SileroVad {
public:
    struct Options {
        std::filesystem::path model = defaultModel();
        float threshold = 0.5F;          // speech probability above which a window counts as speech
        float minSilenceSeconds = 0.3F;  // a pause shorter than this does not end a stretch of speech
        float minSpeechSeconds = 0.25F;  // a stretch of speech shorter than this is not speech
    };

    // A stretch of speech, in samples from the start of the recording.
    struct Span {
        std::size_t start = 0;
        std::size_t end = 0;
    };

    // silero_vad_v5.onnx in the build tree's share/parlune when the program runs from there, else
    // in the installation's.
    static std::filesystem::path defaultModel();

    // None when the model cannot be loaded, with the reason in `error`.
    static std::unique_ptr<SileroVad> load(const Options& options, std::string& error);
    ~SileroVad();
    SileroVad(const SileroVad&) = delete;
    SileroVad& operator=(const SileroVad&) = delete;

    // Starts a new recording.
    void reset();
    // The next samples of the recording, in [-1, 1] or as 16-bit integers.
    void accept(const float* samples, std::size_t count);
    void accept(const std::int16_t* samples, std::size_t count);
    // The recording has ended: the stretches of speech it holds, in order; none when nobody spoke.
    std::vector<Span> finish();

    // The stretches of speech in a whole recording.
    std::vector<Span> speechIn(const std::vector<float>& samples);

    // The part of `samples` from the first stretch of speech to the end of the last, widened by
    // `margin` samples on each side; empty when there is no speech.
    static std::vector<float> trimmed(const std::vector<float>& samples, const std::vector<Span>& speech, std::size_t margin);

private:
    explicit SileroVad(const SherpaOnnxVoiceActivityDetector* detector) : detector_(detector) {}
    void collect();

    const SherpaOnnxVoiceActivityDetector* detector_;
    std::vector<Span> spans_;
};

}  // namespace parlune
