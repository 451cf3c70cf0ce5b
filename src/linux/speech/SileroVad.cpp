#include "linux/speech/SileroVad.h"

#include "linux/speech/SherpaOnnxApi.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <system_error>

namespace parlune {
namespace {

constexpr int sampleRate = 16000;
// The runtime's detector keeps this much audio (allocated at once, 64 KB a second): the longest
// stretch of speech it hands over, and the window before it. The stretches found are taken out as
// they come, so a dictation never holds more than that at once.
constexpr float maxSpeechSeconds = 30.0F;
constexpr float bufferSeconds = maxSpeechSeconds + 2.0F;
constexpr std::size_t chunkSamples = 16000;

std::filesystem::path runningProgramFolder() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

}  // namespace

std::filesystem::path SileroVad::defaultModel() {
    const std::filesystem::path built = PARLUNE_VAD_MODEL_BUILT;
    const std::filesystem::path installed = PARLUNE_VAD_MODEL_INSTALLED;
    // Programs in the build tree (the application and the tests) find the build tree's copy;
    // everything else the installed one, or the copy beside an installation moved elsewhere.
    std::error_code error;
    if (std::filesystem::exists(built, error)) return built;
    if (std::filesystem::exists(installed, error)) return installed;
    const auto beside = runningProgramFolder() / ".." / "share" / "parlune" / "silero_vad_v5.onnx";
    if (std::filesystem::exists(beside, error)) return beside.lexically_normal();
    return installed;
}

std::unique_ptr<SileroVad> SileroVad::load(const Options& options, std::string& error) {
    std::error_code fileError;
    if (!std::filesystem::is_regular_file(options.model, fileError)) {
        error = "the voice activity model " + options.model.string() + " is missing";
        return nullptr;
    }
    if (::access(options.model.c_str(), R_OK) != 0) {
        error = "the voice activity model " + options.model.string() + " cannot be read";
        return nullptr;
    }
    const std::string model = options.model.string();
    SherpaOnnxVadModelConfig config{};
    config.silero_vad.model = model.c_str();
    config.silero_vad.threshold = options.threshold;
    config.silero_vad.min_silence_duration = options.minSilenceSeconds;
    config.silero_vad.min_speech_duration = options.minSpeechSeconds;
    config.silero_vad.window_size = 512;
    config.silero_vad.max_speech_duration = maxSpeechSeconds;
    config.sample_rate = sampleRate;
    config.num_threads = 1;
    config.provider = "cpu";
    const SherpaOnnxVoiceActivityDetector* detector = nullptr;
    try {
        detector = SherpaOnnxCreateVoiceActivityDetector(&config, bufferSeconds);
    } catch (const std::exception& exception) {
        error = "the voice activity model " + model + " does not load: " + exception.what();
        return nullptr;
    } catch (...) {
        error = "the voice activity model " + model + " does not load";
        return nullptr;
    }
    if (!detector) {
        error = "the voice activity model " + model + " does not load";
        return nullptr;
    }
    return std::unique_ptr<SileroVad>(new SileroVad(detector));
}

SileroVad::~SileroVad() { SherpaOnnxDestroyVoiceActivityDetector(detector_); }

void SileroVad::reset() {
    SherpaOnnxVoiceActivityDetectorReset(detector_);
    spans_.clear();
}

void SileroVad::accept(const float* samples, std::size_t count) {
    for (std::size_t offset = 0; offset < count; offset += chunkSamples) {
        const std::size_t n = std::min(chunkSamples, count - offset);
        SherpaOnnxVoiceActivityDetectorAcceptWaveform(detector_, samples + offset, static_cast<std::int32_t>(n));
        collect();
    }
}

void SileroVad::accept(const std::int16_t* samples, std::size_t count) {
    std::vector<float> converted(std::min(count, chunkSamples));
    for (std::size_t offset = 0; offset < count; offset += chunkSamples) {
        const std::size_t n = std::min(chunkSamples, count - offset);
        for (std::size_t i = 0; i < n; ++i) converted[i] = static_cast<float>(samples[offset + i]) / 32768.0F;
        accept(converted.data(), n);
    }
}

std::vector<SileroVad::Span> SileroVad::finish() {
    SherpaOnnxVoiceActivityDetectorFlush(detector_);
    collect();
    std::vector<Span> spans = std::move(spans_);
    reset();
    return spans;
}

std::vector<SileroVad::Span> SileroVad::speechIn(const std::vector<float>& samples) {
    reset();
    accept(samples.data(), samples.size());
    return finish();
}

void SileroVad::collect() {
    while (!SherpaOnnxVoiceActivityDetectorEmpty(detector_)) {
        if (const SherpaOnnxSpeechSegment* segment = SherpaOnnxVoiceActivityDetectorFront(detector_)) {
            const auto start = static_cast<std::size_t>(std::max(segment->start, 0));
            spans_.push_back({start, start + static_cast<std::size_t>(std::max(segment->n, 0))});
            SherpaOnnxDestroySpeechSegment(segment);
        }
        SherpaOnnxVoiceActivityDetectorPop(detector_);
    }
}

std::vector<float> SileroVad::trimmed(const std::vector<float>& samples, const std::vector<Span>& speech, std::size_t margin) {
    if (speech.empty() || samples.empty()) return {};
    const std::size_t first = speech.front().start > margin ? speech.front().start - margin : 0;
    const std::size_t last = std::min(samples.size(), speech.back().end + margin);
    if (first >= last) return {};
    return {samples.begin() + static_cast<std::ptrdiff_t>(first), samples.begin() + static_cast<std::ptrdiff_t>(last)};
}

}  // namespace parlune
