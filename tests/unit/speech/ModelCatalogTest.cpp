// The speech model catalogue: the built-in one, one a deployment publishes, and the progress of a
// download as people read it.

#include "core/speech/DownloadProgress.h"
#include "core/speech/ModelCatalog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace parlune;
using namespace std::chrono_literals;

namespace {

nlohmann::json usableCatalogue() {
    return nlohmann::json::parse(R"({
      "baseURL": "https://models.example/releases/",
      "models": [{
        "name": "tiny-stream", "family": "streaming-transducer", "archive": "sub/tiny-stream.tar.bz2",
        "archiveBytes": 1234, "sha256": "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",
        "licence": "Apache-2.0",
        "files": {"tokens": "tokens.txt", "encoder": "e.onnx", "decoder": "d.onnx", "joiner": "j.onnx"}
      }]
    })");
}

std::vector<std::string> names(const ModelCatalog& catalog) {
    std::vector<std::string> result;
    for (const auto& model : catalog.models) result.push_back(model.name);
    return result;
}

}  // namespace

TEST(ModelCatalog, TheBuiltInCatalogueOffersAStreamingAndAWholeUtteranceEnglishModel) {
    const ModelCatalog catalog = ModelCatalog::builtIn();
    ASSERT_FALSE(catalog.models.empty());
    bool streaming = false;
    bool wholeUtterance = false;
    for (const auto& model : catalog.models) {
        SCOPED_TRACE(model.name);
        streaming |= model.family == SpeechModelFamily::streamingTransducer;
        wholeUtterance |= model.family != SpeechModelFamily::streamingTransducer;
        EXPECT_FALSE(model.licence.empty());
        EXPECT_GT(model.downloadMB, 0u);
        EXPECT_GT(model.memoryMB, 0u);
        EXPECT_FALSE(model.speed.empty());
        EXPECT_TRUE(model.archive.ends_with(".tar.bz2"));
        for (const auto member : requiredFiles(model.family)) EXPECT_FALSE((model.files.*member).empty());
        EXPECT_EQ(model.files.family, model.family);
        EXPECT_TRUE(model.files.folder.empty());
    }
    EXPECT_TRUE(streaming);
    EXPECT_TRUE(wholeUtterance);
}

TEST(ModelCatalog, AUsableCatalogueIsReadWhole) {
    const auto parsed = ModelCatalog::parse(usableCatalogue().dump());
    ASSERT_EQ(parsed.error, "");
    ASSERT_EQ(names(parsed.catalog), std::vector<std::string>{"tiny-stream"});
    const CatalogModel& model = parsed.catalog.models[0];
    EXPECT_EQ(model.title, "tiny-stream");
    EXPECT_EQ(model.archiveBytes, 1234u);
    EXPECT_EQ(model.files.encoder, "e.onnx");
    EXPECT_EQ(parsed.catalog.archiveURL(model), "https://models.example/releases/sub/tiny-stream.tar.bz2");
    EXPECT_EQ(parsed.catalog.archiveURL(model, "http://127.0.0.1:9/mirror/"), "http://127.0.0.1:9/mirror/sub/tiny-stream.tar.bz2");
    EXPECT_EQ(parsed.catalog.archiveURL(model, "http://127.0.0.1:9/mirror"), "http://127.0.0.1:9/mirror/sub/tiny-stream.tar.bz2");
}

// Each of these makes the whole text unusable; the built-in catalogue is used instead.
TEST(ModelCatalog, AMalformedCatalogueGivesTheBuiltInOneAndSaysWhy) {
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> spoil;
        const char* error;
    };
    const auto first = [](nlohmann::json& catalogue) -> nlohmann::json& { return catalogue["models"][0]; };
    const Case cases[] = {
        {"no models array", [](nlohmann::json& c) { c.erase("models"); }, "no \"models\" array"},
        {"empty models", [](nlohmann::json& c) { c["models"] = nlohmann::json::array(); }, "lists no model"},
        {"no base address", [](nlohmann::json& c) { c.erase("baseURL"); }, "has no \"baseURL\""},
        {"unknown family", [&](nlohmann::json& c) { first(c)["family"] = "hmm"; }, "unknown family"},
        {"name leaving the folder", [&](nlohmann::json& c) { first(c)["name"] = "../evil"; }, "not a plain folder name"},
        {"hidden name", [&](nlohmann::json& c) { first(c)["name"] = ".lock"; }, "not a plain folder name"},
        {"archive with ..", [&](nlohmann::json& c) { first(c)["archive"] = "a/../../b.tar.bz2"; }, "not a relative path"},
        {"absolute archive", [&](nlohmann::json& c) { first(c)["archive"] = "/etc/passwd"; }, "not a relative path"},
        {"file leaving the model", [&](nlohmann::json& c) { first(c)["files"]["encoder"] = "../e.onnx"; }, "not a relative path"},
        {"missing file of the family", [&](nlohmann::json& c) { first(c)["files"].erase("joiner"); }, "lacks the file \"joiner\""},
        {"digest not hex", [&](nlohmann::json& c) { first(c)["sha256"] = "XYZ"; }, "64 lower-case"},
        {"size not a number", [&](nlohmann::json& c) { first(c)["archiveBytes"] = "12"; }, "not a whole number"},
        {"negative size", [&](nlohmann::json& c) { first(c)["archiveBytes"] = -1; }, "not a whole number"},
        {"name twice", [&](nlohmann::json& c) { c["models"].push_back(first(c)); }, "listed twice"},
        {"licence missing", [&](nlohmann::json& c) { first(c).erase("licence"); }, "has no \"licence\""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        nlohmann::json catalogue = usableCatalogue();
        test.spoil(catalogue);
        const auto parsed = ModelCatalog::parse(catalogue.dump());
        EXPECT_NE(parsed.error.find(test.error), std::string::npos) << parsed.error;
        EXPECT_EQ(names(parsed.catalog), names(ModelCatalog::builtIn()));
    }
    for (const char* text : {"", "{", "[1,2]", "\"text\"", "{\"baseURL\": 3, \"models\": []}"}) {
        SCOPED_TRACE(text);
        const auto parsed = ModelCatalog::parse(text);
        EXPECT_NE(parsed.error, "");
        EXPECT_EQ(names(parsed.catalog), names(ModelCatalog::builtIn()));
    }
}

TEST(DownloadProgress, SpeedAndTimeLeftComeFromTheLastSecondsOfTheLoopsClock) {
    DownloadRateMeter meter(3s);
    const TimePoint start{};
    auto progress = meter.update(start, 0, 100'000'000);
    EXPECT_EQ(progress.percent(), 0);
    EXPECT_EQ(progress.bytesPerSecond, 0);
    EXPECT_FALSE(progress.timeLeft);
    EXPECT_EQ(describeProgress(progress), "0% · 0.0 of 100.0 MB");

    progress = meter.update(start + 1s, 10'000'000, 100'000'000);
    EXPECT_DOUBLE_EQ(progress.bytesPerSecond, 10e6);
    EXPECT_EQ(progress.timeLeft, Duration(9s));
    EXPECT_EQ(describeProgress(progress), "10% · 10.0 of 100.0 MB · 10.0 MB/s · 0:09 left");

    // The speed drops: the old samples leave the window and the new speed shows.
    for (int second = 2; second <= 10; ++second) progress = meter.update(start + std::chrono::seconds(second), 10'000'000 + (second - 1) * 1'000'000ULL, 100'000'000);
    EXPECT_NEAR(progress.bytesPerSecond, 1e6, 1);
    EXPECT_EQ(describeProgress(progress), "19% · 19.0 of 100.0 MB · 1.0 MB/s · 1:21 left");

    // Without a known length: bytes and speed only.
    DownloadRateMeter unknown;
    unknown.update(start, 0, 0);
    EXPECT_EQ(describeProgress(unknown.update(start + 2s, 3'000'000, 0)), "3.0 MB · 1.5 MB/s");
    EXPECT_EQ(describeBytes(512), "512 bytes");
    EXPECT_EQ(describeBytes(40'960), "41 KB");
}
