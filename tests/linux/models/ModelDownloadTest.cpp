// Downloading, checking and installing speech models from a stand-in mirror on 127.0.0.1.

#include "ModelMirror.h"
#include "core/log/Log.h"
#include "fakes/Process.h"
#include "fakes/SilentServer.h"
#include "linux/http/CurlHttpClient.h"
#include "linux/models/ModelCatalogSource.h"
#include "linux/models/ModelDoctor.h"
#include "linux/models/ModelDownloader.h"
#include "linux/runtime/StdLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>

using namespace parlune;
using namespace parlune::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Outcome = ModelDownloadReport::Outcome;

class ModelDownload : public ::testing::Test {
protected:
    struct Run {
        std::optional<ModelDownloadReport> report;
        std::vector<DownloadProgress> progress;
        TaskHandle task;
    };

    static Task<void> downloadInto(ModelDownloader& downloader, std::string name, std::shared_ptr<Run> run) {
        ModelDownloader::OnProgress onProgress = [run](const DownloadProgress& p) { run->progress.push_back(p); };
        run->report = co_await downloader.download(std::move(name), std::move(onProgress));
    }
    std::shared_ptr<Run> start(ModelDownloader& downloader, const std::string& name = "tiny-stream-en") {
        auto run = std::make_shared<Run>();
        run->task = spawn(loop, downloadInto(downloader, name, run));
        return run;
    }
    std::shared_ptr<Run> download(const ModelStore& into, const std::string& mirrorURL, const std::string& name = "tiny-stream-en") {
        ModelDownloader downloader(loop, http, into, mirrorURL);
        auto run = start(downloader, name);
        EXPECT_TRUE(loop.runUntil([&] { return run->task.isDone(); }, 20s));
        return run;
    }
    // Nothing but installed models and lock files: no half-finished work left lying about.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root)) {
            const auto name = entry.path().filename().string();
            if (!name.ends_with(".lock")) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TemporaryFolder folder;
    fs::path root = fs::path(folder.path()) / "models";
    ModelMirror mirror{makeTarBz2(tinyModelFiles())};
    ModelStore store{root, mirror.catalog()};
    StdLoop loop;
    CurlHttpClient http{loop};
};

ModelStore withEntry(const ModelStore& store, const std::function<void(CatalogModel&)>& change) {
    ModelCatalog catalog = store.catalog();
    change(catalog.models[0]);
    return ModelStore(store.root(), catalog);
}

}  // namespace

TEST_F(ModelDownload, InstallsAtomicallyWithProgressAndGivesTheLayout) {
    const auto run = download(store, mirror.baseURL());
    ASSERT_TRUE(run->report);
    EXPECT_EQ(run->report->outcome, Outcome::installed) << run->report->message;
    EXPECT_EQ(run->report->message, "tiny-stream-en installed in " + (root / "tiny-stream-en").string());

    ASSERT_FALSE(run->progress.empty());
    EXPECT_EQ(run->progress.front().received, 0u);
    EXPECT_EQ(run->progress.back().received, mirror.archive().size());
    EXPECT_EQ(run->progress.back().total, mirror.archive().size());
    EXPECT_EQ(run->progress.back().percent(), 100);

    const auto layout = store.installedLayout("tiny-stream-en");
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->family, SpeechModelFamily::streamingTransducer);
    EXPECT_EQ(layout->folder, (root / "tiny-stream-en").string());
    EXPECT_EQ(layout->encoder, (root / "tiny-stream-en" / "encoder.onnx").string());
    EXPECT_EQ(layout->tokens, (root / "tiny-stream-en" / "tokens.txt").string());
    EXPECT_TRUE(layout->preprocessor.empty());
    EXPECT_EQ(readFile(layout->encoder), tinyModelFiles()["tiny-stream-en/encoder.onnx"]);
    EXPECT_EQ(run->report->layout->encoder, layout->encoder);
    EXPECT_EQ(leftovers(), std::vector<std::string>{"tiny-stream-en"});
    EXPECT_EQ(mirror.received()[0].target, "/mirror/asr/tiny-stream-en.tar.bz2");

    // Once installed, nothing more is fetched; removal takes it away whole.
    const auto again = download(store, mirror.baseURL());
    EXPECT_EQ(again->report->outcome, Outcome::alreadyInstalled);
    EXPECT_EQ(mirror.received().size(), 1u);
    EXPECT_EQ(store.remove("tiny-stream-en"), "");
    EXPECT_FALSE(store.isInstalled("tiny-stream-en"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_EQ(store.remove("tiny-stream-en"), "tiny-stream-en is not installed");
}

// Every failure says what happened, leaves no model that looks installed, and deletes what cannot
// be used.
TEST_F(ModelDownload, FailuresAreReportedAndLeaveNothingHalfInstalled) {
    struct Case {
        const char* what;
        std::function<void(CatalogModel&)> change;
        ModelMirror::Mode mode;
        std::function<void()> prepare;
        std::string message;
    };
    const auto archiveFile = root / ".tiny-stream-en.download" / "tiny-stream-en.tar.bz2";
    const std::string size = std::to_string(mirror.archive().size());
    const Case cases[] = {
        {"wrong size", [](CatalogModel& m) { m.archiveBytes += 1; }, ModelMirror::Mode::whole, {},
         "The archive of tiny-stream-en has the wrong size (" + size + " bytes instead of " +
             std::to_string(mirror.archive().size() + 1) + "), so it was deleted. Try again."},
        {"wrong checksum", [](CatalogModel& m) { m.sha256 = std::string(64, 'a'); }, ModelMirror::Mode::whole, {},
         "The archive of tiny-stream-en does not match its published SHA-256 (it is " + sha256Of(mirror.archive()) +
             ", expected " + std::string(64, 'a') + "), so it was deleted. Try again."},
        {"not found", [](CatalogModel&) {}, ModelMirror::Mode::notFound, {},
         "The archive of tiny-stream-en could not be downloaded from " + mirror.baseURL() +
             "/asr/tiny-stream-en.tar.bz2: HTTP 404 (not found)."},
        {"a file missing from the archive", [](CatalogModel& m) { m.files.joiner = "joiner.int8.onnx"; },
         ModelMirror::Mode::whole, {}, "The archive of tiny-stream-en does not hold joiner.int8.onnx, so it was deleted."},
        // Every write fails as on a full disk.
        {"disk full", [](CatalogModel&) {}, ModelMirror::Mode::whole,
         [&] {
             fs::create_directories(archiveFile.parent_path());
             fs::create_symlink("/dev/full", archiveFile);
         },
         "The disk is full: there is no room left in " + root.string() + " for tiny-stream-en"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        mirror.setMode(test.mode);
        fs::create_directories(root);
        if (test.prepare) test.prepare();
        const ModelStore changed = withEntry(store, test.change);
        const auto run = download(changed, mirror.baseURL());
        ASSERT_TRUE(run->report);
        EXPECT_EQ(run->report->outcome, Outcome::failed);
        EXPECT_EQ(run->report->message.substr(0, test.message.size()), test.message);
        EXPECT_FALSE(changed.isInstalled("tiny-stream-en"));
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

TEST_F(ModelDownload, AnInterruptedDownloadResumesWhereItStopped) {
    mirror.setMode(ModelMirror::Mode::stopHalfway);
    const auto first = download(store, mirror.baseURL());
    ASSERT_TRUE(first->report);
    EXPECT_EQ(first->report->outcome, Outcome::failed);
    const std::size_t half = mirror.archive().size() / 2;
    EXPECT_NE(first->report->message.find("stopped"), std::string::npos) << first->report->message;
    EXPECT_NE(first->report->message.find("run it again to resume from there."), std::string::npos) << first->report->message;
    EXPECT_FALSE(store.isInstalled("tiny-stream-en"));
    const auto partial = root / ".tiny-stream-en.download" / "tiny-stream-en.tar.bz2";
    EXPECT_EQ(fs::file_size(partial), half);

    mirror.setMode(ModelMirror::Mode::whole);
    const auto second = download(store, mirror.baseURL());
    ASSERT_TRUE(second->report);
    EXPECT_EQ(second->report->outcome, Outcome::installed) << second->report->message;
    const auto received = mirror.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].header("Range"), "");
    EXPECT_EQ(received[1].header("Range"), "bytes=" + std::to_string(half) + "-");
    EXPECT_EQ(mirror.servedFrom(), (std::vector<std::size_t>{0, half}));
    // The progress of the second part counts from where the first one stopped.
    ASSERT_FALSE(second->progress.empty());
    EXPECT_EQ(second->progress.front().received, half);
    EXPECT_EQ(second->progress.back().received, mirror.archive().size());
    EXPECT_TRUE(store.isInstalled("tiny-stream-en"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{"tiny-stream-en"});
}

TEST_F(ModelDownload, CancellingStopsAtOnceAndDeletesWhatCame) {
    mirror.setMode(ModelMirror::Mode::holdHalfway);
    ModelDownloader downloader(loop, http, store, mirror.baseURL());
    auto run = start(downloader);
    ASSERT_TRUE(loop.runUntil([&] { return !run->progress.empty() && run->progress.back().received > 0; }, 10s));
    run->task.cancel();
    ASSERT_TRUE(loop.runUntil([&] { return run->task.isDone(); }, 5s));
    EXPECT_EQ(run->report->outcome, Outcome::cancelled);
    EXPECT_EQ(run->report->message, "The download of tiny-stream-en was cancelled.");
    EXPECT_FALSE(store.isInstalled("tiny-stream-en"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_EQ(http.activeTransfers(), 0u);
}

// Another process downloading the same model holds its lock file: a second download says so and
// leaves the first one's work alone; once the first has ended, the model can be fetched.
TEST_F(ModelDownload, ASecondDownloadOfTheSameModelIsToldItIsInProgress) {
    mirror.setMode(ModelMirror::Mode::holdHalfway);
    ModelDownloader first(loop, http, store, mirror.baseURL());
    auto running = start(first);
    ASSERT_TRUE(loop.runUntil([&] { return !running->progress.empty() && running->progress.back().received > 0; }, 10s));

    // A second instance: its own client, store and lock.
    CurlHttpClient otherHttp(loop);
    const ModelStore otherStore(root, mirror.catalog());
    ModelDownloader second(loop, otherHttp, otherStore, mirror.baseURL());
    auto refused = start(second);
    ASSERT_TRUE(loop.runUntil([&] { return refused->task.isDone(); }, 5s));
    EXPECT_EQ(refused->report->outcome, Outcome::busy);
    EXPECT_EQ(refused->report->message,
              "tiny-stream-en is being downloaded by another Parlune right now; it is installed when that download ends.");
    EXPECT_EQ(otherStore.remove("tiny-stream-en"), "tiny-stream-en is not installed");
    EXPECT_TRUE(fs::exists(root / ".tiny-stream-en.download" / "tiny-stream-en.tar.bz2"));

    mirror.release();
    ASSERT_TRUE(loop.runUntil([&] { return running->task.isDone(); }, 10s));
    mirror.setMode(ModelMirror::Mode::whole);
    auto after = start(second);
    ASSERT_TRUE(loop.runUntil([&] { return after->task.isDone(); }, 10s));
    EXPECT_EQ(after->report->outcome, Outcome::installed) << after->report->message;
}

TEST_F(ModelDownload, AnUnknownModelIsRefusedWithoutARequest) {
    const auto run = download(store, mirror.baseURL(), "no-such-model");
    EXPECT_EQ(run->report->outcome, Outcome::failed);
    EXPECT_EQ(run->report->message, "There is no model named \"no-such-model\" in the catalogue.");
    EXPECT_TRUE(mirror.received().empty());
}

TEST_F(ModelDownload, ADeploymentCatalogueIsUsedWhenItCanBeReadElseTheBuiltInOne) {
    std::vector<std::string> lines;
    std::mutex linesMutex;
    log::setSink([&](std::string_view line) {
        std::lock_guard lock(linesMutex);
        lines.emplace_back(line);
    });
    auto load = [&](const std::string& url) {
        DeploymentConfig deployment;
        deployment.modelCatalogURL = url;
        std::optional<ModelCatalog> catalog;
        auto task = [](HttpClient& client, DeploymentConfig config, std::optional<ModelCatalog>& into) -> Task<void> {
            into = co_await loadModelCatalog(client, config);
        };
        const TaskHandle handle = spawn(loop, task(http, deployment, catalog));
        EXPECT_TRUE(loop.runUntil([&] { return handle.isDone(); }, 10s));
        return catalog.value_or(ModelCatalog{});
    };
    const std::string good = R"({"baseURL": "http://127.0.0.1:1/", "models": [{"name": "one", "family": "whisper",
        "archive": "one.tar.bz2", "licence": "MIT", "files": {"tokens": "t.txt", "encoder": "e.onnx", "decoder": "d.onnx"}}]})";
    LocalHttpServer served([&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/good.json") return response.set_content(good, "application/json");
        if (request.path == "/bad.json") return response.set_content("{\"models\": [", "application/json");
        response.status = 404;
    });
    const auto fromServer = load(served.baseURL() + "/good.json");
    ASSERT_EQ(fromServer.models.size(), 1u);
    EXPECT_EQ(fromServer.models[0].name, "one");
    const auto fromFile = load(writeFile(fs::path(folder.path()) / "catalogue.json", good).string());
    ASSERT_EQ(fromFile.models.size(), 1u);
    EXPECT_TRUE(lines.empty());

    const std::size_t builtIn = ModelCatalog::builtIn().models.size();
    EXPECT_EQ(load(served.baseURL() + "/bad.json").models.size(), builtIn);
    EXPECT_EQ(load(served.baseURL() + "/missing.json").models.size(), builtIn);
    EXPECT_EQ(load("/nonexistent/catalogue.json").models.size(), builtIn);
    log::setSink({});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Model catalogue at " + served.baseURL() + "/bad.json not used (not valid JSON at byte 13); using the built-in one");
    EXPECT_EQ(lines[1], "Model catalogue at " + served.baseURL() + "/missing.json not used (HTTP 404); using the built-in one");
    EXPECT_EQ(lines[2], "Model catalogue at /nonexistent/catalogue.json not used (the file cannot be read); using the built-in one");
}

TEST_F(ModelDownload, TheDoctorNamesTheRecogniserAndWhetherItsModelIsInstalled) {
    ASSERT_EQ(download(store, mirror.baseURL())->report->outcome, Outcome::installed);
    const std::string installedIn = (root / "tiny-stream-en").string();
    const struct {
        RecognizerChoice recognizer;
        std::string selected;
        std::string line;
    } cases[] = {
        {RecognizerChoice::device, "",
         "✓ Recogniser (optional): PocketSphinx on this computer — `parlune model list` shows the models that can be downloaded"},
        // An installed model that is not the choice is not what dictation uses.
        {RecognizerChoice::device, "tiny-stream-en", "✓ Recogniser (optional): PocketSphinx on this computer"},
        {RecognizerChoice::server, "tiny-stream-en",
         "✓ Recogniser (optional): the transcription server gives the final text, PocketSphinx the partial results"},
        {RecognizerChoice::model, "tiny-stream-en",
         "✓ Recogniser (optional): speech model tiny-stream-en (streaming-transducer) on this computer, installed in " + installedIn},
        {RecognizerChoice::model, "gone",
         "✗ Recogniser (optional): speech model \"gone\", which the catalogue does not list; dictation uses PocketSphinx — "
         "choose another one in Settings → Speech models"},
        {RecognizerChoice::model, "",
         "✗ Recogniser (optional): a speech model on this computer, but none is chosen; dictation uses PocketSphinx until "
         "then — choose one in Settings → Speech models"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(doctor::formatLine(doctor::recogniserCheck(test.recognizer, test.selected, store)), test.line)
            << rawValue(test.recognizer) << " " << test.selected;
    }
    ASSERT_EQ(store.remove("tiny-stream-en"), "");
    EXPECT_EQ(doctor::formatLine(doctor::recogniserCheck(RecognizerChoice::model, "tiny-stream-en", store)),
              "✗ Recogniser (optional): speech model tiny-stream-en (streaming-transducer) on this computer, not "
              "downloaded; dictation uses PocketSphinx until then — run: parlune model get tiny-stream-en");
}
