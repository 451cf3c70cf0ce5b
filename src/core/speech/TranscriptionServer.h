#pragma once

#include "core/config/DeploymentConfig.h"
#include "core/runtime/Task.h"
#include "platform/AudioEngine.h"
#include "platform/HttpClient.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace parlune {

// The audio of one recording as a transcription server takes it: 16 kHz mono 16-bit, at most
// maxSeconds long. The capture thread appends; the main loop takes it when the recording ends.
class RecordingAudio {
public:
    static constexpr std::size_t sampleRate = 16000;
    static constexpr std::size_t maxSeconds = 600;
    static constexpr std::size_t maxSamples = sampleRate * maxSeconds;

    // Any thread. Buffers of another rate mark the recording unusable; channels are mixed down.
    void append(const AudioBuffer& buffer);

    struct Taken {
        std::vector<std::int16_t> samples;
        std::optional<std::string> unusable;  // why the audio cannot be sent (too long, wrong rate)
    };
    // Hands the audio over and starts empty again.
    Taken take();

private:
    std::mutex mutex_;
    std::vector<std::int16_t> samples_;
    std::optional<std::string> unusable_;
};

// A RIFF/WAVE file of 16-bit PCM mono samples.
std::string encodeWav(const std::vector<std::int16_t>& samples, std::uint32_t sampleRate);

// Root-mean-square level of the samples, 0 to 32768.
double rmsLevel(const std::vector<std::int16_t>& samples);

// An OpenAI-compatible transcription server (POST /v1/audio/transcriptions, multipart form data),
// asked for the final transcript of a recording. Runs on the main loop.
class TranscriptionServer {
public:
    // The whole exchange ends within this time (measured on the loop's clock). A server that
    // transcribes at least ten times faster than real time answers a ten-second dictation in about
    // a second, upload included; past three seconds the user is better served by the on-device
    // transcript that is already there.
    static constexpr Duration defaultBound = std::chrono::seconds(3);
    // Audio quieter than this (RMS) counts as silence: an empty transcript of it is an answer.
    static constexpr double silenceLevel = 100.0;
    // The dictionary words sent as the prompt, at most this many bytes of them.
    static constexpr std::size_t maxPromptBytes = 800;

    TranscriptionServer(std::shared_ptr<HttpClient> http, DeploymentConfig deployment, Duration bound = defaultBound);

    bool isConfigured() const { return !deployment_.transcriptionBaseURL.empty(); }
    const DeploymentConfig& deployment() const { return deployment_; }
    Duration bound() const { return bound_; }

    struct Reply {
        std::optional<std::string> text;  // the trimmed transcript when the server gave one
        std::string failure;              // why not, otherwise
    };
    // Sends the audio with the words as the prompt. Never fails: a failure is a reply without
    // text. Cancelling the awaiting task aborts the request at once.
    Task<Reply> transcribe(std::vector<std::int16_t> samples, std::vector<std::string> words);

    struct Probe {
        bool configured = false;
        bool answers = false;
        std::string detail;  // the address, and the status or the failure
    };
    // Whether an HTTP server answers at the base address (any status counts), within the bound.
    Task<Probe> probe();

    // The request transcribe() sends (exposed for the tests and the command line's diagnostics).
    HttpRequest makeRequest(const std::vector<std::int16_t>& samples, const std::vector<std::string>& words) const;
    // The words joined by ", ", whole words only, within maxPromptBytes.
    static std::string prompt(const std::vector<std::string>& words);
    // The text with every occurrence of the key replaced by "…".
    std::string withoutKey(std::string text) const;

private:
    Task<Reply> exchange(HttpRequest request, bool silent);

    std::shared_ptr<HttpClient> http_;
    DeploymentConfig deployment_;
    Duration bound_;
};

}  // namespace parlune
