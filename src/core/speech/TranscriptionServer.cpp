#include "core/speech/TranscriptionServer.h"

#include "core/text/Text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <utility>

namespace parlune {
namespace {

using nlohmann::json;

void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xffu));
}

std::string formField(const std::string& boundary, const std::string& name, const std::string& value) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

std::string millisecondsText(Duration duration) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) + " ms";
}

// Runs `work` in a scope of its own that a timer on the loop's clock cancels at `bound`; then the
// answer is `late`. Cancelling the caller cancels the work at once.
template <class T>
Task<T> withinBound(Task<T> work, Duration bound, T late) {
    const TaskContext context = co_await thisTask();
    auto scope = CancelState::childOf(context.cancel);
    auto timedOut = std::make_shared<bool>(false);
    TimerHandle timer = context.loop->postAfter(bound, [scope, timedOut] {
        *timedOut = true;
        scope->cancel();
    });
    Completion<T> done;
    detail::startDetached(TaskContext{context.loop, scope}, std::move(work),
                          [done](T value) mutable { done.resolve(std::move(value)); }, true);
    T result = co_await done;
    timer.cancel();
    if (*timedOut) co_return late;
    co_return result;
}

}  // namespace

void RecordingAudio::append(const AudioBuffer& buffer) {
    if (!buffer.samples || buffer.frameCount == 0 || buffer.format.channels < 1) return;
    std::lock_guard lock(mutex_);
    if (unusable_) return;
    if (buffer.format.sampleRate != static_cast<double>(sampleRate)) {
        unusable_ = "the microphone's audio is not at 16 kHz";
        samples_.clear();
        return;
    }
    if (samples_.size() + buffer.frameCount > maxSamples) {
        unusable_ = "the recording is longer than " + std::to_string(maxSeconds / 60) + " minutes";
        samples_.clear();
        samples_.shrink_to_fit();
        return;
    }
    const auto channels = static_cast<std::size_t>(buffer.format.channels);
    for (std::size_t frame = 0; frame < buffer.frameCount; ++frame) {
        int sum = 0;
        for (std::size_t channel = 0; channel < channels; ++channel) sum += buffer.samples[frame * channels + channel];
        samples_.push_back(static_cast<std::int16_t>(sum / static_cast<int>(channels)));
    }
}

RecordingAudio::Taken RecordingAudio::take() {
    std::lock_guard lock(mutex_);
    Taken taken{std::move(samples_), std::move(unusable_)};
    samples_.clear();
    unusable_.reset();
    return taken;
}

std::string encodeWav(const std::vector<std::int16_t>& samples, std::uint32_t sampleRate) {
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string wav;
    wav.reserve(44 + dataBytes);
    wav += "RIFF";
    appendLittleEndian(wav, 36 + dataBytes, 4);
    wav += "WAVEfmt ";
    appendLittleEndian(wav, 16, 4);              // fmt chunk size
    appendLittleEndian(wav, 1, 2);               // PCM
    appendLittleEndian(wav, 1, 2);               // mono
    appendLittleEndian(wav, sampleRate, 4);
    appendLittleEndian(wav, sampleRate * 2, 4);  // bytes per second
    appendLittleEndian(wav, 2, 2);               // block align
    appendLittleEndian(wav, 16, 2);              // bits per sample
    wav += "data";
    appendLittleEndian(wav, dataBytes, 4);
    for (const auto sample : samples) appendLittleEndian(wav, static_cast<std::uint16_t>(sample), 2);
    return wav;
}

double rmsLevel(const std::vector<std::int16_t>& samples) {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (const auto sample : samples) sum += static_cast<double>(sample) * sample;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

TranscriptionServer::TranscriptionServer(std::shared_ptr<HttpClient> http, DeploymentConfig deployment, Duration bound)
    : http_(std::move(http)), deployment_(std::move(deployment)), bound_(bound) {}

std::string TranscriptionServer::prompt(const std::vector<std::string>& words) {
    std::string joined;
    for (const auto& word : words) {
        const std::string trimmed = trimWhitespaceAndNewlines(word);
        if (trimmed.empty()) continue;
        const std::size_t added = (joined.empty() ? 0 : 2) + trimmed.size();
        if (joined.size() + added > maxPromptBytes) break;
        if (!joined.empty()) joined += ", ";
        joined += trimmed;
    }
    return joined;
}

std::string TranscriptionServer::withoutKey(std::string text) const {
    const std::string& key = deployment_.transcriptionAPIKey;
    if (key.empty()) return text;
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + 3)) text.replace(at, key.size(), "…");
    return text;
}

HttpRequest TranscriptionServer::makeRequest(const std::vector<std::int16_t>& samples,
                                             const std::vector<std::string>& words) const {
    const std::string wav = encodeWav(samples, RecordingAudio::sampleRate);
    // A boundary that the file does not contain.
    std::string boundary = "parlune-form-boundary-7d41c09e";
    while (wav.find(boundary) != std::string::npos) boundary += "x";

    std::string body;
    body.reserve(wav.size() + 1024);
    body += "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"recording.wav\"\r\n"
            "Content-Type: audio/wav\r\n\r\n";
    body += wav;
    body += "\r\n";
    body += formField(boundary, "model", deployment_.transcriptionModel);
    body += formField(boundary, "response_format", "json");
    body += formField(boundary, "language", "en");
    if (const std::string promptText = prompt(words); !promptText.empty()) body += formField(boundary, "prompt", promptText);
    body += "--" + boundary + "--\r\n";

    HttpRequest request;
    request.method = "POST";
    request.url = deployment_.transcriptionsURL();
    if (!deployment_.transcriptionAPIKey.empty()) {
        request.headers.emplace_back("Authorization", "Bearer " + deployment_.transcriptionAPIKey);
    }
    request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.headers.emplace_back("Accept", "application/json");
    request.body = std::move(body);
    // The loop's timer decides; this only keeps a transfer from outliving it should that fail.
    request.timeout = bound_ + std::chrono::seconds(1);
    return request;
}

Task<TranscriptionServer::Reply> TranscriptionServer::transcribe(std::vector<std::int16_t> samples,
                                                                 std::vector<std::string> words) {
    if (!isConfigured()) co_return Reply{std::nullopt, "no transcription server is configured"};
    if (samples.empty()) co_return Reply{std::nullopt, "the recording has no audio"};
    const bool silent = rmsLevel(samples) < silenceLevel;
    HttpRequest request = makeRequest(samples, words);
    // Named, not temporaries: GCC 12 destroys some temporaries of a co_await expression twice.
    Task<Reply> work = exchange(std::move(request), silent);
    Reply late{std::nullopt, "no answer within " + millisecondsText(bound_)};
    Task<Reply> bounded = withinBound(std::move(work), bound_, std::move(late));
    Reply reply = co_await std::move(bounded);
    co_return reply;
}

Task<TranscriptionServer::Reply> TranscriptionServer::exchange(HttpRequest request, bool silent) {
    HttpResult result = co_await http_->send(std::move(request));
    if (result.error) co_return Reply{std::nullopt, withoutKey(*result.error)};
    if (result.status != 200) {
        std::string detail = "status " + std::to_string(result.status);
        const auto document = json::parse(result.body, nullptr, false);
        if (document.is_object()) {
            const auto error = document.find("error");
            if (error != document.end() && error->is_object()) {
                const auto message = error->find("message");
                if (message != error->end() && message->is_string()) detail += ": " + message->get<std::string>();
            } else if (error != document.end() && error->is_string()) {
                detail += ": " + error->get<std::string>();
            }
        }
        co_return Reply{std::nullopt, withoutKey(detail)};
    }
    const auto document = json::parse(result.body, nullptr, false);
    if (document.is_discarded() || !document.is_object()) co_return Reply{std::nullopt, "the reply is not a JSON object"};
    const auto text = document.find("text");
    if (text == document.end() || !text->is_string()) co_return Reply{std::nullopt, "the reply has no \"text\""};
    std::string trimmed = trimWhitespaceAndNewlines(text->get<std::string>());
    if (trimmed.empty() && !silent) co_return Reply{std::nullopt, "the reply's text is empty although the recording is not silent"};
    co_return Reply{std::move(trimmed), {}};
}

Task<TranscriptionServer::Probe> TranscriptionServer::probe() {
    if (!isConfigured()) co_return Probe{false, false, "not configured (transcriptionBaseURL in deployment.json)"};
    HttpRequest request;
    request.method = "GET";
    std::string base = deployment_.transcriptionBaseURL;
    while (base.ends_with('/')) base.pop_back();
    request.url = base + "/v1/models";
    if (!deployment_.transcriptionAPIKey.empty()) {
        request.headers.emplace_back("Authorization", "Bearer " + deployment_.transcriptionAPIKey);
    }
    request.timeout = bound_ + std::chrono::seconds(1);
    auto send = [](std::shared_ptr<HttpClient> http, HttpRequest sent, const TranscriptionServer* self) -> Task<Probe> {
        HttpResult result = co_await http->send(std::move(sent));
        if (result.error) co_return Probe{true, false, self->withoutKey(*result.error)};
        co_return Probe{true, true, "status " + std::to_string(result.status)};
    };
    Task<Probe> work = send(http_, std::move(request), this);
    Probe late{true, false, "no answer within " + millisecondsText(bound_)};
    Task<Probe> bounded = withinBound(std::move(work), bound_, std::move(late));
    Probe probe = co_await std::move(bounded);
    probe.detail = deployment_.transcriptionBaseURL + ": " + probe.detail;
    co_return probe;
}

}  // namespace parlune
