// The decoder's dictionary: only the words its language model knows, kept in the cache folder.

#include "SpeechTesting.h"

#include "fakes/Process.h"
#include "fakes/SessionHarness.h"
#include "linux/speech/SphinxDecoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace parlune;
using namespace parlune::testing;
namespace fs = std::filesystem;

namespace {

std::set<std::string> entries(const fs::path& dictionary) {
    std::set<std::string> words;
    std::ifstream in(dictionary);
    for (std::string line; std::getline(in, line);) words.insert(line.substr(0, line.find(' ')));
    return words;
}

}  // namespace

TEST(SpeechDictionary, OnlyTheLanguageModelsWordsAreKeptOnceAndOlderCopiesGo) {
    const fs::path model = SphinxDecoder::defaultModelFolder();
    TemporaryFolder cache;
    const fs::path older = fs::path(cache.path()) / "recognisable-0.dict";
    std::ofstream(older) << "stale W\n";

    const fs::path kept = SphinxDecoder::recognisableDictionary(model, cache.path());
    ASSERT_EQ(kept.parent_path(), fs::path(cache.path()));
    const auto words = entries(kept);
    for (const char* known : {"read", "read(2)", "friday", "kubernetes"}) {
        EXPECT_EQ(words.count(known), std::string(known) != "kubernetes" ? 1u : 0u) << known;
    }
    // In the dictionary, but not in the language model: it could never be recognised.
    EXPECT_EQ(entries(model / "cmudict-en-us.dict").count("gymnasia"), 1u);
    EXPECT_EQ(words.count("gymnasia"), 0u);
    EXPECT_LT(words.size(), 90000u);
    EXPECT_GT(words.size(), 70000u);
    EXPECT_FALSE(fs::exists(older)) << "the copy of an earlier model goes";

    // The second load takes the kept copy as it is.
    std::ofstream(kept, std::ios::app) << "marker M AA R K ER\n";
    EXPECT_EQ(SphinxDecoder::recognisableDictionary(model, cache.path()), kept);
    EXPECT_EQ(entries(kept).count("marker"), 1u);
}

TEST(SpeechDictionary, AnAddedWordKeepsItsPronunciationAndAnUnwritableCacheLoadsTheWholeDictionary) {
    const fs::path model = SphinxDecoder::defaultModelFolder();
    std::string error;
    // "gymnasia" has a pronunciation but no place in the language model: adding it gives it one.
    const auto words = SphinxDecoder::wordsToAdd(model, {"gymnasia"}, [](const std::string&) { return std::nullopt; }, error);
    ASSERT_TRUE(words) << error;
    ASSERT_EQ(*words, (std::vector<AddedWord>{{"gymnasia", "", true}}));
    TemporaryFolder cache;
    auto decoder = SphinxDecoder::load(model, *words, error, cache.path());
    ASSERT_TRUE(decoder) << error;
    EXPECT_TRUE(decoder->pronounces("gymnasia"));
    EXPECT_TRUE(decoder->pronounces("friday"));
    EXPECT_FALSE(decoder->pronounces("allgeyer")) << "not in the language model";

    fakes::CapturedLog log;
    const fs::path blocked = fs::path(cache.path()) / "a-file";
    std::ofstream(blocked) << "";
    EXPECT_EQ(SphinxDecoder::recognisableDictionary(model, blocked / "speech"), model / "cmudict-en-us.dict");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("⚠️ Speech dictionary: the recognisable words' copy is not kept, " + (blocked / "speech").string() +
                                       " cannot be created",
                                   0),
              0u)
        << log.lines()[0];
    auto whole = SphinxDecoder::load(model, {}, error, blocked / "speech");
    ASSERT_TRUE(whole) << error;
    EXPECT_TRUE(whole->pronounces("allgeyer"));
}
