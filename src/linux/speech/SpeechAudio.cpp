#include "linux/speech/SpeechAudio.h"

#include <samplerate.h>
#include <sndfile.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace parlune {
namespace {

constexpr int speechRate = 16000;

// Bytes in memory as a libsndfile virtual file.
struct MemoryFile {
    const std::vector<char>* bytes;
    sf_count_t position = 0;

    static sf_count_t length(void* self) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(self)->bytes->size()); }
    static sf_count_t seek(sf_count_t offset, int whence, void* raw) {
        auto* self = static_cast<MemoryFile*>(raw);
        const sf_count_t size = length(raw);
        sf_count_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? self->position + offset : size + offset;
        if (target < 0 || target > size) return -1;
        self->position = target;
        return target;
    }
    static sf_count_t read(void* destination, sf_count_t count, void* raw) {
        auto* self = static_cast<MemoryFile*>(raw);
        const sf_count_t available = length(raw) - self->position;
        const sf_count_t taken = count < available ? count : available;
        if (taken <= 0) return 0;
        std::memcpy(destination, self->bytes->data() + self->position, static_cast<std::size_t>(taken));
        self->position += taken;
        return taken;
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* self) { return static_cast<MemoryFile*>(self)->position; }
};

// Reads the whole file piece by piece: channels mixed down and resampled as they come, so memory
// follows the length of the speech, not the claims of the header.
std::optional<SpeechSamples> convert(SNDFILE* file, const SF_INFO& info, std::string& error) {
    if (info.channels < 1 || info.samplerate < 1) {
        error = "the audio has no channels or no sample rate";
        return std::nullopt;
    }
    if (info.samplerate < lowestSampleRate || info.samplerate > highestSampleRate) {
        error = "the audio's sample rate of " + std::to_string(info.samplerate) + " Hz is not one a microphone records at (" +
                std::to_string(lowestSampleRate) + " to " + std::to_string(highestSampleRate) + " Hz)";
        return std::nullopt;
    }
    if (info.channels > mostChannels) {
        error = "the audio has " + std::to_string(info.channels) + " channels; at most " + std::to_string(mostChannels) +
                " are read";
        return std::nullopt;
    }
    const auto tooLong = [&] {
        error = "the audio is longer than " + std::to_string(longestSpeechSeconds) + " seconds";
        return std::nullopt;
    };
    if (info.frames > static_cast<sf_count_t>(longestSpeechSeconds) * info.samplerate) return tooLong();

    constexpr std::size_t chunkFrames = 4096;
    const auto channels = static_cast<std::size_t>(info.channels);
    const double ratio = static_cast<double>(speechRate) / info.samplerate;
    std::vector<float> interleaved(chunkFrames * channels);
    std::vector<float> mono(chunkFrames);
    // The most a chunk can give at the highest ratio (4000 Hz to 16 kHz), with the resampler's slack.
    std::vector<float> out(chunkFrames * static_cast<std::size_t>(speechRate / lowestSampleRate) + 256);
    std::vector<float> speech;
    const std::size_t mostSpeech = static_cast<std::size_t>(longestSpeechSeconds) * speechRate;

    std::unique_ptr<SRC_STATE, SRC_STATE* (*)(SRC_STATE*)> resampler(nullptr, &src_delete);
    if (info.samplerate != speechRate) {
        int failure = 0;
        resampler.reset(src_new(SRC_SINC_MEDIUM_QUALITY, 1, &failure));
        if (!resampler) {
            error = std::string("the audio could not be resampled: ") + src_strerror(failure);
            return std::nullopt;
        }
    }
    bool fed = false;
    for (bool ended = false; !ended;) {
        sf_count_t frames = sf_readf_float(file, interleaved.data(), static_cast<sf_count_t>(chunkFrames));
        if (frames <= 0) {
            frames = 0;
            ended = true;
        }
        const auto count = static_cast<std::size_t>(frames);
        for (std::size_t frame = 0; frame < count; ++frame) {
            float sum = 0;
            for (std::size_t channel = 0; channel < channels; ++channel) sum += interleaved[frame * channels + channel];
            mono[frame] = sum / static_cast<float>(channels);
        }
        if (!resampler) {
            speech.insert(speech.end(), mono.begin(), mono.begin() + static_cast<std::ptrdiff_t>(count));
        } else if (count > 0 || fed) {
            fed = true;
            SRC_DATA data{};
            data.data_in = mono.data();
            data.input_frames = static_cast<long>(count);
            data.src_ratio = ratio;
            data.end_of_input = ended ? 1 : 0;
            do {
                data.data_out = out.data();
                data.output_frames = static_cast<long>(out.size());
                if (int failure = src_process(resampler.get(), &data)) {
                    error = std::string("the audio could not be resampled: ") + src_strerror(failure);
                    return std::nullopt;
                }
                speech.insert(speech.end(), out.begin(), out.begin() + data.output_frames_gen);
                data.data_in += data.input_frames_used;
                data.input_frames -= data.input_frames_used;
            } while (data.input_frames > 0 || (ended && data.output_frames_gen > 0));
        }
        if (speech.size() > mostSpeech + 256) return tooLong();
    }
    SpeechSamples samples(speech.size());
    src_float_to_short_array(speech.data(), samples.data(), static_cast<int>(speech.size()));
    return samples;
}

std::optional<SpeechSamples> readOpened(SNDFILE* file, const SF_INFO& info, const std::string& name, std::string& error) {
    if (!file) {
        error = name + " is not an audio file libsndfile can read: " + sf_strerror(nullptr);
        return std::nullopt;
    }
    auto samples = convert(file, info, error);
    sf_close(file);
    return samples;
}

}  // namespace

std::optional<SpeechSamples> readSpeechAudio(const std::filesystem::path& path, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    return readOpened(file, info, path.string(), error);
}

std::optional<SpeechSamples> readSpeechAudio(const std::vector<char>& bytes, std::string& error) {
    MemoryFile memory{&bytes};
    SF_VIRTUAL_IO io{&MemoryFile::length, &MemoryFile::seek, &MemoryFile::read, &MemoryFile::write, &MemoryFile::tell};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    return readOpened(file, info, "the input", error);
}

std::optional<SpeechSamples> readSpeechAudioFrom(int fd, std::string& error) {
    std::vector<char> bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            error = std::string("the input cannot be read: ") + std::strerror(errno);
            return std::nullopt;
        }
        if (bytes.size() + static_cast<std::size_t>(got) > mostStreamBytes) {
            error = "the input is larger than " + std::to_string(mostStreamBytes / (1024 * 1024)) +
                    " MiB, more than a recording of " + std::to_string(longestSpeechSeconds) + " seconds";
            return std::nullopt;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return readSpeechAudio(bytes, error);
}

RecordedAudioEngine::RecordedAudioEngine(SpeechSamples samples) : samples_(std::move(samples)) {}

RecordedAudioEngine::~RecordedAudioEngine() { stop(); }

bool RecordedAudioEngine::installTap(std::size_t bufferSize, AudioFormat format, TapBlock block) {
    return tap_.install(bufferSize, format, inputFormat(), std::move(block));
}

void RecordedAudioEngine::removeTap() { tap_.remove(); }

std::optional<std::string> RecordedAudioEngine::start() {
    if (player_.joinable()) return std::nullopt;
    stopping_ = false;
    finished_ = false;
    player_ = std::thread([this] {
        for (std::size_t offset = 0; offset < samples_.size() && !stopping_;) {
            std::size_t frames = std::min<std::size_t>(1024, samples_.size() - offset);
            tap_.with([&](const TapBlock& block, std::size_t tapFrames) {
                frames = std::min(tapFrames, samples_.size() - offset);
                block(AudioBuffer{samples_.data() + offset, frames, inputFormat()});
            });
            offset += frames;
        }
        finished_ = true;
    });
    return std::nullopt;
}

void RecordedAudioEngine::stop() {
    stopping_ = true;
    if (player_.joinable()) player_.join();
}

}  // namespace parlune
