// Sound files as the dictate command reads them: headers that lie cost neither memory nor time.

#include "linux/speech/SpeechAudio.h"

#include "fakes/Process.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>

using namespace parlune;
using namespace parlune::testing;

namespace {

// A short WAV file whose header claims `rate` and `channels`.
std::string writeWav(const std::string& folder, int rate, int channels, sf_count_t frames, int format = SF_FORMAT_WAV) {
    const std::string path = folder + "/" + std::to_string(rate) + "-" + std::to_string(channels) + ".snd";
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) return path;
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(static_cast<float>(i) * 0.05f);
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return path;
}

}  // namespace

TEST(SpeechAudio, RatesAChannelCountAndLengthsOutOfBoundsAreRefused) {
    TemporaryFolder folder;
    const std::string rates = " is not one a microphone records at (4000 to 384000 Hz)";
    const struct {
        int rate;
        int channels;
        sf_count_t frames;
        int format;
        std::string error;            // "" when the file is read
        std::size_t samples;          // at 16 kHz, when read (to within 1%)
    } cases[] = {
        {1, 1, 2000, SF_FORMAT_WAV, "the audio's sample rate of 1 Hz" + rates, 0},
        {3999, 1, 4000, SF_FORMAT_WAV, "the audio's sample rate of 3999 Hz" + rates, 0},
        {384001, 1, 4000, SF_FORMAT_WAV, "the audio's sample rate of 384001 Hz" + rates, 0},
        {16000, 100, 100, SF_FORMAT_WAV, "the audio has 100 channels; at most 64 are read", 0},
        {4000, 1, 601 * 4000, SF_FORMAT_WAV, "the audio is longer than 600 seconds", 0},
        {4000, 1, 4000, SF_FORMAT_WAV, "", 16000},
        {384000, 2, 384000, SF_FORMAT_WAV, "", 16000},
        {44100, 2, 44100 * 3, SF_FORMAT_FLAC, "", 48000},
        {16000, 1, 8000, SF_FORMAT_WAV, "", 8000},
    };
    for (const auto& c : cases) {
        const std::string path = writeWav(folder.path(), c.rate, c.channels, c.frames, c.format);
        std::string error;
        const auto samples = readSpeechAudio(path, error);
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(samples.has_value(), c.error.empty());
        if (samples) {
            EXPECT_NEAR(static_cast<double>(samples->size()), static_cast<double>(c.samples),
                        static_cast<double>(c.samples) * 0.01);
        }
    }
}

// Standard input is read no further than a recording could be long: /dev/zero ends with a message.
TEST(SpeechAudio, AStreamIsReadOnlyAsFarAsARecordingGoes) {
    const int zeros = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(zeros, 0);
    std::string error;
    EXPECT_FALSE(readSpeechAudioFrom(zeros, error));
    EXPECT_EQ(error, "the input is larger than 128 MiB, more than a recording of 600 seconds");
    ::close(zeros);

    TemporaryFolder folder;
    const int wav = ::open(writeWav(folder.path(), 8000, 1, 8000).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(wav, 0);
    const auto samples = readSpeechAudioFrom(wav, error);
    ::close(wav);
    ASSERT_TRUE(samples) << error;
    EXPECT_NEAR(static_cast<double>(samples->size()), 16000.0, 160.0);
}
