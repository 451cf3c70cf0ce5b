#include "linux/speech/SherpaOnnxRecognizer.h"

#include "core/log/Log.h"
#include "core/speech/TranscriptFormatter.h"
#include "linux/speech/SherpaOnnxApi.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace parlune {
namespace {

constexpr const char* cancelledDescription = "Recognition cancelled";
constexpr const char* supersededDescription = "Recognition ended by a newer recording";
constexpr const char* notLoadedDescription = "the speech model is not loaded";
constexpr int sampleRate = 16000;
// Silence the streaming model gets after the last buffer, so that it decodes the last words.
constexpr std::size_t tailPaddingSamples = sampleRate * 3 / 10;
// Kept around the speech when a whole utterance is cut out of a recording.
constexpr std::size_t speechMarginSamples = sampleRate / 4;
// The most audio a whole-utterance model is given: ten minutes, the longest dictation.
constexpr std::size_t mostSamples = static_cast<std::size_t>(sampleRate) * 600;
constexpr std::size_t maxHotwords = 200;

bool isStreaming(SpeechModelFamily family) { return family == SpeechModelFamily::streamingTransducer; }

// The files a family needs, by their role, relative to the model's folder.
std::vector<std::pair<const char*, std::string>> requiredFiles(const SpeechModelLayout& model) {
    switch (model.family) {
        case SpeechModelFamily::streamingTransducer:
        case SpeechModelFamily::nemoTransducer:
            return {{"tokens", model.tokens}, {"encoder", model.encoder}, {"decoder", model.decoder}, {"joiner", model.joiner}};
        case SpeechModelFamily::whisper:
            return {{"tokens", model.tokens}, {"encoder", model.encoder}, {"decoder", model.decoder}};
        case SpeechModelFamily::moonshine:
            return {{"tokens", model.tokens},
                    {"preprocessor", model.preprocessor},
                    {"encoder", model.encoder},
                    {"uncached decoder", model.uncachedDecoder},
                    {"cached decoder", model.cachedDecoder}};
    }
    return {};
}

std::string inFolder(const SpeechModelLayout& model, const std::string& file) {
    return file.empty() ? std::string() : (std::filesystem::path(model.folder) / file).string();
}

// Upper-case text (the LibriSpeech models') in the lower case the formatter takes; cased text as it is.
std::string recognisedWords(std::string text) {
    const bool upper = std::none_of(text.begin(), text.end(), [](unsigned char c) { return std::islower(c); });
    if (upper) std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

struct SherpaOnnxRecognizer::Core {
    using Job = std::function<void()>;

    struct Utterance {
        std::uint64_t requestId = 0;
        RecognitionResultHandler handler;
        bool partials = false;
        bool punctuation = false;
        TranscriptFormatter formatter;
        std::string lastText;
        std::shared_ptr<std::atomic<bool>> finished;
        const SherpaOnnxOnlineStream* stream = nullptr;  // streaming family
        std::vector<float> audio;                        // whole-utterance families
    };

    explicit Core(Options given) : options(std::move(given)) {}

    // ---- any thread ----
    void post(Job job) {
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || !jobs.empty(); });
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }

    void shutDown() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            jobs.clear();
        }
        wake.notify_one();
        if (worker.joinable()) worker.join();
        // The worker is gone: its state is ours now.
        if (utterance && utterance->stream) SherpaOnnxDestroyOnlineStream(utterance->stream);
        utterance.reset();
        vad.reset();
        if (online) SherpaOnnxDestroyOnlineRecognizer(online);
        if (offline) SherpaOnnxDestroyOfflineRecognizer(offline);
        online = nullptr;
        offline = nullptr;
    }

    // ---- worker thread ----
    void load() {
        const auto started = std::chrono::steady_clock::now();
        std::string error = loadModel();
        if (!error.empty()) log::line("❌ Speech recognition unavailable: " + error);
        if (error.empty() && !options.vadModel.empty()) {
            std::string vadError;
            vad = SileroVad::load(SileroVad::Options{options.vadModel}, vadError);
            if (!vad) log::line("⚠️ Voice activity detection unavailable: " + vadError);
        }
        const bool loaded = error.empty();
        if (loaded) {
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            log::line("Speech model loaded by sherpa-onnx " + runtimeVersion() + " in " + std::to_string(took.count()) +
                      " ms (" + rawValue(options.model.family) + ", " + options.model.folder + ")");
        }
        std::vector<std::function<void(SpeechAuthorizationStatus)>> waiting;
        {
            std::lock_guard lock(mutex);
            status = loaded ? SpeechAuthorizationStatus::authorized : SpeechAuthorizationStatus::restricted;
            failure = error;
            listening = vad != nullptr;
            waiting = std::move(waitingForStatus);
        }
        for (auto& callback : waiting) callback(*status);
    }

    // Empty on success, else why not.
    std::string loadModel() {
        const SpeechModelLayout& model = options.model;
        const std::string version = runtimeVersion();
        if (version != sherpa::sherpaOnnxPinnedVersion) {
            return "the speech runtime is version " + version + ", this program was built for " + sherpa::sherpaOnnxPinnedVersion;
        }
        for (const auto& [role, file] : requiredFiles(model)) {
            if (file.empty()) return std::string("the ") + rawValue(model.family) + " model names no " + role + " file";
            const std::string path = inFolder(model, file);
            std::error_code fileError;
            if (!std::filesystem::is_regular_file(path, fileError)) return "the speech model file " + path + " is missing";
            if (::access(path.c_str(), R_OK) != 0) return "the speech model file " + path + " cannot be read";
        }
        const std::string tokens = inFolder(model, model.tokens);
        const std::string encoder = inFolder(model, model.encoder);
        const std::string decoder = inFolder(model, model.decoder);
        const std::string joiner = inFolder(model, model.joiner);
        const std::string preprocessor = inFolder(model, model.preprocessor);
        const std::string uncachedDecoder = inFolder(model, model.uncachedDecoder);
        const std::string cachedDecoder = inFolder(model, model.cachedDecoder);
        const std::string bpeVocab = (std::filesystem::path(model.folder) / "bpe.vocab").string();
        try {
            if (isStreaming(model.family)) {
                SherpaOnnxOnlineRecognizerConfig config{};
                config.feat_config = {sampleRate, 80};
                config.model_config.transducer = {encoder.c_str(), decoder.c_str(), joiner.c_str()};
                config.model_config.tokens = tokens.c_str();
                config.model_config.num_threads = options.threads;
                config.model_config.provider = "cpu";
                std::error_code fileError;
                hotwords = std::filesystem::is_regular_file(bpeVocab, fileError);
                if (hotwords) {
                    // Hotwords are spelt in the model's word pieces, which need the vocabulary, and
                    // only a beam search can favour them.
                    config.model_config.modeling_unit = "bpe";
                    config.model_config.bpe_vocab = bpeVocab.c_str();
                    config.decoding_method = "modified_beam_search";
                    config.max_active_paths = 4;
                    config.hotwords_score = 1.5F;
                } else {
                    config.decoding_method = "greedy_search";
                }
                online = SherpaOnnxCreateOnlineRecognizer(&config);
                if (!online) return "the speech model in " + model.folder + " does not load";
                // A first stream shows that the model runs at all.
                const SherpaOnnxOnlineStream* stream = SherpaOnnxCreateOnlineStream(online);
                if (!stream) return "the speech model in " + model.folder + " does not run";
                SherpaOnnxDestroyOnlineStream(stream);
            } else {
                SherpaOnnxOfflineRecognizerConfig config{};
                config.feat_config = {sampleRate, 80};
                config.model_config.tokens = tokens.c_str();
                config.model_config.num_threads = options.threads;
                config.model_config.provider = "cpu";
                config.decoding_method = "greedy_search";
                switch (model.family) {
                    case SpeechModelFamily::nemoTransducer:
                        config.model_config.transducer = {encoder.c_str(), decoder.c_str(), joiner.c_str()};
                        config.model_config.model_type = "nemo_transducer";
                        break;
                    case SpeechModelFamily::whisper:
                        config.model_config.whisper.encoder = encoder.c_str();
                        config.model_config.whisper.decoder = decoder.c_str();
                        config.model_config.whisper.language = "en";
                        config.model_config.whisper.task = "transcribe";
                        config.model_config.whisper.tail_paddings = -1;
                        break;
                    case SpeechModelFamily::moonshine:
                        config.model_config.moonshine.preprocessor = preprocessor.c_str();
                        config.model_config.moonshine.encoder = encoder.c_str();
                        config.model_config.moonshine.uncached_decoder = uncachedDecoder.c_str();
                        config.model_config.moonshine.cached_decoder = cachedDecoder.c_str();
                        break;
                    case SpeechModelFamily::streamingTransducer:
                        break;
                }
                offline = SherpaOnnxCreateOfflineRecognizer(&config);
                if (!offline) return "the speech model in " + model.folder + " does not load";
            }
        } catch (const std::exception& exception) {
            return "the speech model in " + model.folder + " does not load: " + exception.what();
        } catch (...) {
            return "the speech model in " + model.folder + " does not load";
        }
        return {};
    }

    bool loaded() const { return online || offline; }

    void attach(std::uint64_t requestId, Utterance next, const std::vector<std::string>& contextualStrings) {
        if (utterance) finish(RecognitionError{supersededDescription});
        if (!loaded()) {
            // Nothing can be recognised: the task ends at once.
            next.finished->store(true);
            next.handler(std::nullopt, RecognitionError{notLoadedDescription});
            return;
        }
        next.requestId = requestId;
        if (online) {
            const std::string words = hotwordsFor(contextualStrings);
            next.stream = words.empty() ? SherpaOnnxCreateOnlineStream(online) : SherpaOnnxCreateOnlineStreamWithHotwords(online, words.c_str());
            if (!next.stream) {
                next.finished->store(true);
                next.handler(std::nullopt, RecognitionError{notLoadedDescription});
                return;
            }
        }
        if (vad) vad->reset();
        utterance = std::move(next);
    }

    // The hint words in the upper case of the LibriSpeech models' vocabulary, one a line.
    std::string hotwordsFor(const std::vector<std::string>& contextualStrings) const {
        if (!hotwords) return {};
        std::string lines;
        std::size_t count = 0;
        for (const auto& word : hintWords(contextualStrings)) {
            const bool plain = std::all_of(word.key.begin(), word.key.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '\''; });
            if (!plain || word.key.empty() || ++count > maxHotwords) continue;
            std::string upper = word.key;
            std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            lines += upper + '\n';
        }
        return lines;
    }

    void decode(std::uint64_t requestId, const std::vector<float>& samples) {
        if (!utterance || utterance->requestId != requestId) return;
        if (vad) vad->accept(samples.data(), samples.size());
        if (!utterance->stream) {
            const std::size_t room = mostSamples - std::min(mostSamples, utterance->audio.size());
            utterance->audio.insert(utterance->audio.end(), samples.begin(),
                                    samples.begin() + static_cast<std::ptrdiff_t>(std::min(room, samples.size())));
            return;
        }
        SherpaOnnxOnlineStreamAcceptWaveform(utterance->stream, sampleRate, samples.data(), static_cast<std::int32_t>(samples.size()));
        std::string text = decodeReady();
        if (text == utterance->lastText) return;
        utterance->lastText = std::move(text);
        if (utterance->partials) {
            utterance->handler(RecognitionResult{utterance->formatter.format(utterance->lastText, utterance->punctuation), false},
                               std::nullopt);
        }
    }

    std::string decodeReady() {
        while (SherpaOnnxIsOnlineStreamReady(online, utterance->stream)) SherpaOnnxDecodeOnlineStream(online, utterance->stream);
        const SherpaOnnxOnlineRecognizerResult* result = SherpaOnnxGetOnlineStreamResult(online, utterance->stream);
        std::string text = result && result->text ? recognisedWords(result->text) : std::string();
        if (result) SherpaOnnxDestroyOnlineRecognizerResult(result);
        return text;
    }

    void end(std::uint64_t requestId) {
        if (!utterance || utterance->requestId != requestId) return;
        std::optional<std::vector<SileroVad::Span>> speech;
        if (vad) speech = vad->finish();
        std::string text;
        if (utterance->stream) {
            const std::vector<float> padding(tailPaddingSamples, 0.0F);
            SherpaOnnxOnlineStreamAcceptWaveform(utterance->stream, sampleRate, padding.data(), static_cast<std::int32_t>(padding.size()));
            SherpaOnnxOnlineStreamInputFinished(utterance->stream);
            text = decodeReady();
        } else {
            text = decodeWhole(speech);
        }
        // Whatever the model made of a recording without speech is not what anybody said.
        if (speech && speech->empty()) text.clear();
        const std::string formatted = utterance->formatter.format(text, utterance->punctuation);
        auto handler = std::move(utterance->handler);
        release();
        handler(RecognitionResult{text.empty() ? std::string() : formatted, true}, std::nullopt);
    }

    std::string decodeWhole(const std::optional<std::vector<SileroVad::Span>>& speech) {
        const std::vector<float> audio = speech ? SileroVad::trimmed(utterance->audio, *speech, speechMarginSamples) : utterance->audio;
        if (audio.empty()) return {};
        const SherpaOnnxOfflineStream* stream = SherpaOnnxCreateOfflineStream(offline);
        if (!stream) return {};
        SherpaOnnxAcceptWaveformOffline(stream, sampleRate, audio.data(), static_cast<std::int32_t>(audio.size()));
        SherpaOnnxDecodeOfflineStream(offline, stream);
        const SherpaOnnxOfflineRecognizerResult* result = SherpaOnnxGetOfflineStreamResult(stream);
        std::string text = result && result->text ? recognisedWords(result->text) : std::string();
        if (result) SherpaOnnxDestroyOfflineRecognizerResult(result);
        SherpaOnnxDestroyOfflineStream(stream);
        return text;
    }

    void cancel(std::uint64_t requestId) {
        if (!utterance || utterance->requestId != requestId) return;
        finish(RecognitionError{cancelledDescription});
    }

    void finish(const RecognitionError& error) {
        auto handler = std::move(utterance->handler);
        if (vad) vad->reset();
        release();
        handler(std::nullopt, error);
    }

    void release() {
        utterance->finished->store(true);
        if (utterance->stream) SherpaOnnxDestroyOnlineStream(utterance->stream);
        utterance.reset();
    }

    const Options options;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    std::optional<SpeechAuthorizationStatus> status;
    std::string failure;
    bool listening = false;
    std::vector<std::function<void(SpeechAuthorizationStatus)>> waitingForStatus;
    std::atomic<std::uint64_t> nextRequestId{1};
    std::atomic<std::size_t> pendingBuffers{0};
    std::thread worker;

    // Worker thread only.
    const SherpaOnnxOnlineRecognizer* online = nullptr;
    const SherpaOnnxOfflineRecognizer* offline = nullptr;
    bool hotwords = false;
    std::unique_ptr<SileroVad> vad;
    std::optional<Utterance> utterance;
};

namespace {

class NeuralRequest final : public SpeechRecognitionRequest {
public:
    NeuralRequest(std::weak_ptr<SherpaOnnxRecognizer::Core> core, std::uint64_t id) : core_(std::move(core)), id_(id) {}

    void append(const AudioBuffer& buffer) override {
        if (ended_ || !buffer.samples || buffer.frameCount == 0) return;
        auto core = core_.lock();
        if (!core) return;
        std::vector<float> samples = monoAt16k(buffer);
        if (samples.empty()) return;
        ++core->pendingBuffers;
        core->post([raw = core.get(), id = id_, samples = std::move(samples)] {
            --raw->pendingBuffers;
            raw->decode(id, samples);
        });
    }

    void endAudio() override {
        if (ended_.exchange(true)) return;
        if (auto core = core_.lock()) core->post([raw = core.get(), id = id_] { raw->end(id); });
    }

    std::uint64_t id() const { return id_; }

private:
    // The runtime takes 16 kHz mono in [-1, 1]; other channel counts are mixed down. Other rates
    // are not supported and are dropped.
    static std::vector<float> monoAt16k(const AudioBuffer& buffer) {
        if (buffer.format.sampleRate != sampleRate || buffer.format.channels < 1) return {};
        const auto channels = static_cast<std::size_t>(buffer.format.channels);
        std::vector<float> mono(buffer.frameCount);
        for (std::size_t frame = 0; frame < buffer.frameCount; ++frame) {
            int sum = 0;
            for (std::size_t channel = 0; channel < channels; ++channel) sum += buffer.samples[frame * channels + channel];
            mono[frame] = static_cast<float>(sum) / static_cast<float>(channels) / 32768.0F;
        }
        return mono;
    }

    std::weak_ptr<SherpaOnnxRecognizer::Core> core_;
    const std::uint64_t id_;
    std::atomic<bool> ended_{false};
};

class NeuralTask final : public RecognitionTask {
public:
    NeuralTask(std::weak_ptr<SherpaOnnxRecognizer::Core> core, std::uint64_t requestId, std::shared_ptr<std::atomic<bool>> finished)
        : core_(std::move(core)), requestId_(requestId), finished_(std::move(finished)) {}

    void cancel() override {
        if (cancelled_.exchange(true) || finished_->load()) return;
        if (auto core = core_.lock()) core->post([raw = core.get(), id = requestId_] { raw->cancel(id); });
    }

private:
    std::weak_ptr<SherpaOnnxRecognizer::Core> core_;
    const std::uint64_t requestId_;
    std::shared_ptr<std::atomic<bool>> finished_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace

SherpaOnnxRecognizer::SherpaOnnxRecognizer(Options options) : core_(std::make_shared<Core>(std::move(options))) {
    Core* core = core_.get();
    core->jobs.push_back([core] { core->load(); });
    core->worker = std::thread([core] { core->run(); });
}

SherpaOnnxRecognizer::~SherpaOnnxRecognizer() { core_->shutDown(); }

std::string SherpaOnnxRecognizer::runtimeVersion() {
    const char* version = SherpaOnnxGetVersionStr();
    return version ? version : "";
}

std::string SherpaOnnxRecognizer::expectedRuntimeVersion() { return sherpa::sherpaOnnxPinnedVersion; }

bool SherpaOnnxRecognizer::isAvailable() const {
    std::lock_guard lock(core_->mutex);
    return core_->status == SpeechAuthorizationStatus::authorized;
}

std::string SherpaOnnxRecognizer::loadError() const {
    std::lock_guard lock(core_->mutex);
    return core_->failure;
}

bool SherpaOnnxRecognizer::detectsSpeech() const {
    std::lock_guard lock(core_->mutex);
    return core_->listening;
}

void SherpaOnnxRecognizer::requestAuthorization(std::function<void(SpeechAuthorizationStatus)> callback) {
    std::optional<SpeechAuthorizationStatus> status;
    {
        std::lock_guard lock(core_->mutex);
        status = core_->status;
        if (!status) core_->waitingForStatus.push_back(std::move(callback));
    }
    if (status) callback(*status);
}

std::shared_ptr<SpeechRecognitionRequest> SherpaOnnxRecognizer::makeRequest() {
    return std::make_shared<NeuralRequest>(core_, core_->nextRequestId++);
}

std::shared_ptr<RecognitionTask> SherpaOnnxRecognizer::recognitionTask(std::shared_ptr<SpeechRecognitionRequest> request,
                                                                       RecognitionResultHandler handler) {
    auto* ours = dynamic_cast<NeuralRequest*>(request.get());
    if (!ours || !handler) return nullptr;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    Core::Utterance utterance;
    utterance.handler = std::move(handler);
    utterance.partials = request->shouldReportPartialResults;
    utterance.punctuation = request->addsPunctuation;
    utterance.finished = finished;
    utterance.formatter = TranscriptFormatter(request->contextualStrings, [](const std::string&) { return std::optional<std::string>(); });
    Core* core = core_.get();
    core->post([core, id = ours->id(), utterance = std::move(utterance), contextualStrings = request->contextualStrings]() mutable {
        core->attach(id, std::move(utterance), contextualStrings);
    });
    return std::make_shared<NeuralTask>(core_, ours->id(), finished);
}

std::size_t SherpaOnnxRecognizer::pendingBuffers() const { return core_->pendingBuffers; }

}  // namespace parlune
