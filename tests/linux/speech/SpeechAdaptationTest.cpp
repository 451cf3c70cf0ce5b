// The speaker and microphone adaptation kept across runs: its file, and what it does for the first
// recording of a decoder that starts from it.

#include "linux/speech/PocketSphinxRecognizer.h"
#include "linux/speech/SpeechAudio.h"
#include "linux/speech/SphinxDecoder.h"
#include "SpeechTesting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace parlune;
namespace fs = std::filesystem;

namespace {

const std::string readSpeech = PARLUNE_READ_SPEECH_DIR;

std::vector<std::string> splitWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::size_t wordErrors(const std::string& reference, const std::string& hypothesis) {
    const auto ref = splitWords(reference), hyp = splitWords(hypothesis);
    std::vector<std::size_t> previous(hyp.size() + 1);
    for (std::size_t j = 0; j <= hyp.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= ref.size(); ++i) {
        std::vector<std::size_t> current(hyp.size() + 1);
        current[0] = i;
        for (std::size_t j = 1; j <= hyp.size(); ++j) {
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
        }
        previous = current;
    }
    return previous[hyp.size()];
}

std::string decode(SphinxDecoder& decoder, const std::string& clip) {
    std::string error;
    const auto samples = readSpeechAudio(readSpeech + "/sense_and_sensibility_01_austen_64kb-" + clip + ".wav", error);
    EXPECT_TRUE(samples) << error;
    if (!samples) return {};
    for (std::size_t at = 0; at < samples->size(); at += 1024) {
        decoder.process(samples->data() + at, std::min<std::size_t>(1024, samples->size() - at));
    }
    decoder.endUtterance();
    return decoder.hypothesis();
}

struct Folder {
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "parlune-adaptation-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

}  // namespace

TEST(SpeechAdaptation, TheFileRoundTripsAndAnythingElseIsAFreshStart) {
    Folder folder;
    const fs::path file = folder.path / "state" / "parlune" / "speech-adaptation";
    EXPECT_FALSE(PocketSphinxRecognizer::readAdaptation(file)) << "missing";
    const std::vector<float> values{7.25f, -0.5f, 0.125f};
    ASSERT_TRUE(PocketSphinxRecognizer::writeAdaptation(file, values));
    EXPECT_EQ(PocketSphinxRecognizer::readAdaptation(file), values);
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    for (const std::string text : {"", "parlune-speech-adaptation 1\n", "other 1\n1 2\n", "parlune-speech-adaptation 1\n1 x 2\n",
                                   "parlune-speech-adaptation 1\nnan 1\n"}) {
        std::ofstream(file) << text;
        EXPECT_FALSE(PocketSphinxRecognizer::readAdaptation(file)) << text;
    }
}

TEST(SpeechAdaptation, ADecoderStartedFromStoredStateDoesBetterOnItsFirstClipThanAFreshOne) {
    const std::string reference = "had he married a more amiable woman he might have been made still more respectable than he was";
    std::string error;
    auto fresh = SphinxDecoder::load(SphinxDecoder::defaultModelFolder(), {}, error);
    ASSERT_TRUE(fresh) << error;
    const std::size_t freshErrors = wordErrors(reference, decode(*fresh, "0920"));

    Folder folder;
    const fs::path file = folder.path / "speech-adaptation";
    {
        auto earlier = SphinxDecoder::load(SphinxDecoder::defaultModelFolder(), {}, error);
        ASSERT_TRUE(earlier) << error;
        for (const char* clip : {"0870", "0880", "0890"}) decode(*earlier, clip);  // earlier recordings of the speaker
        ASSERT_TRUE(PocketSphinxRecognizer::writeAdaptation(file, earlier->adaptation()));
    }
    auto adapted = SphinxDecoder::load(SphinxDecoder::defaultModelFolder(), {}, error);
    ASSERT_TRUE(adapted) << error;
    const auto stored = PocketSphinxRecognizer::readAdaptation(file);
    ASSERT_TRUE(stored);
    adapted->setAdaptation(*stored);
    const std::size_t adaptedErrors = wordErrors(reference, decode(*adapted, "0920"));
    EXPECT_LT(adaptedErrors, freshErrors);
}

// The file is written after each recording, but the stop waits for the final result: writing it
// (an fsync on a busy disk can take a quarter of a second) must not come first.
TEST(SpeechAdaptation, TheFinalResultDoesNotWaitForTheFileToBeWritten) {
    using namespace std::chrono_literals;
    Folder folder;
    const fs::path file = folder.path / "speech-adaptation";
    // A pipe where the temporary file goes: writing the file stays blocked until the test opens it.
    const std::string pipe = file.string() + ".tmp";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    int reader = -1;
    {
        PocketSphinxRecognizer::Options options;
        options.adaptationFile = file;
        options.dictionaryCache = folder.path / "speech-cache";
        PocketSphinxRecognizer recognizer(options);
        ASSERT_EQ(parlune::testing::waitForAuthorization(recognizer), SpeechAuthorizationStatus::authorized);
        const auto samples = parlune::testing::loadSpeech(parlune::testing::fliteSamples().front().file);
        const parlune::testing::Recognition result = parlune::testing::recognise(recognizer, samples, {}, 10s);
        EXPECT_TRUE(result.final) << "the final result came while the file was being written";
        EXPECT_FALSE(result.error);
        // Let the blocked write go on (into the pipe, where it fails harmlessly) so the recogniser can end.
        reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
    }
    ::close(reader);
}
