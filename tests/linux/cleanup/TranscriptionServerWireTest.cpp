// The final transcript from a transcription server over real HTTP: the dictation manager (over a
// fake recogniser and microphone) sends the recording through libcurl to stand-in servers on
// 127.0.0.1 that speak the OpenAI transcription wire format; the loop runs on virtual time so the
// bound costs no real time.

#include "LocalHttpServer.h"
#include "core/runtime/VirtualLoop.h"
#include "core/speech/DictationManager.h"
#include "fakes/FakeSpeech.h"
#include "fakes/SessionHarness.h"
#include "fakes/SilentServer.h"
#include "linux/http/CurlHttpClient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

using namespace parlune;
using namespace parlune::testing;
using namespace parlune::fakes;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

const std::string onDevice = "Deploy with Cooper Netties.";
const std::vector<std::string> dictionary = {"Kubernetes", "Parlune"};

// Half a second of a 440 Hz tone at a speaking level.
std::vector<std::int16_t> tone() {
    std::vector<std::int16_t> samples(8000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(6000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * static_cast<double>(i) / 16000.0));
    }
    return samples;
}

std::uint32_t littleEndian(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

class ServerTranscript : public ::testing::Test {
protected:
    void SetUp() override {
        manager = DictationManager::create(loop, recognizer, engine, microphone);
        recognizer->answerAuthorization(SpeechAuthorizationStatus::authorized);
        loop.runUntilIdle();
    }

    DeploymentConfig serverAt(const std::string& base) {
        DeploymentConfig deployment;
        deployment.transcriptionBaseURL = base;
        deployment.transcriptionAPIKey = "wire-secret-key";
        deployment.transcriptionModel = "whisper-large-v3";
        return deployment;
    }

    // Records `samples` with the on-device recogniser hearing `onDevice`, then stops; the stop's
    // result lands in `transcript`.
    TaskHandle recordAndStop(const DeploymentConfig& deployment, const std::vector<std::int16_t>& samples) {
        transcript.reset();
        manager->setTranscriptionServer(std::make_shared<TranscriptionServer>(http, deployment));
        manager->setRecognizerChoice(RecognizerChoice::server);
        spawn(loop, manager->startRecording(dictionary));
        loop.runUntilIdle();
        EXPECT_TRUE(manager->isRecording().get());
        engine->capture(samples);
        recognizer->final(onDevice);
        loop.runUntilIdle();
        auto task = [](std::shared_ptr<DictationManager> m, std::optional<std::string>* out) -> Task<void> {
            *out = co_await m->stopRecording();
        };
        auto handle = spawn(loop, task(manager, &transcript));
        loop.runUntilIdle();
        return handle;
    }
    // Serves the loop (the HTTP worker posts from its own thread) until the transcript is in,
    // advancing virtual time by `step` each round.
    bool settle(Duration step = 100ms) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!transcript) {
            loop.runUntilIdle();
            if (transcript) break;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(2ms);
            loop.advance(step);
        }
        return true;
    }
    std::vector<std::string> warnings() const {
        std::vector<std::string> found;
        for (const auto& line : log.lines()) {
            if (line.starts_with("⚠️")) found.push_back(line);
        }
        return found;
    }

    VirtualLoop loop;
    CapturedLog log;
    std::shared_ptr<CurlHttpClient> http = std::make_shared<CurlHttpClient>(loop);
    std::shared_ptr<FakeSpeechRecognizer> recognizer = std::make_shared<FakeSpeechRecognizer>();
    std::shared_ptr<FakeAudioEngine> engine = std::make_shared<FakeAudioEngine>();
    std::shared_ptr<FakeMicrophonePermission> microphone = std::make_shared<FakeMicrophonePermission>();
    std::shared_ptr<DictationManager> manager;
    std::optional<std::string> transcript;
};

}  // namespace

TEST_F(ServerTranscript, TheServerReceivesTheRecordingAsAFormAndItsTextBecomesTheTranscript) {
    std::mutex mutex;
    httplib::MultipartFormDataMap fields;
    bool multipart = false;
    LocalHttpServer server([&](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(mutex);
            fields = request.files;
            multipart = request.is_multipart_form_data();
        }
        response.set_content(R"({"text":"  Deploy with Kubernetes.\n"})", "application/json");
    });
    const auto samples = tone();
    recordAndStop(serverAt(server.baseURL() + "/"), samples);
    ASSERT_TRUE(settle());
    EXPECT_EQ(transcript, "Deploy with Kubernetes.");
    EXPECT_TRUE(warnings().empty());

    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, "/v1/audio/transcriptions");
    EXPECT_EQ(received[0].header("Authorization"), "Bearer wire-secret-key");
    EXPECT_TRUE(received[0].header("Content-Type").starts_with("multipart/form-data; boundary="));
    std::lock_guard lock(mutex);
    ASSERT_TRUE(multipart);
    EXPECT_EQ(fields.find("model")->second.content, "whisper-large-v3");
    EXPECT_EQ(fields.find("response_format")->second.content, "json");
    EXPECT_EQ(fields.find("language")->second.content, "en");
    EXPECT_EQ(fields.find("prompt")->second.content, "Kubernetes, Parlune");
    ASSERT_TRUE(fields.count("file"));
    const auto& file = fields.find("file")->second;
    EXPECT_EQ(file.filename, "recording.wav");
    const std::string& wav = file.content;
    ASSERT_EQ(wav.size(), 44 + 2 * samples.size());
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(littleEndian(wav, 20, 2), 1u) << "PCM";
    EXPECT_EQ(littleEndian(wav, 22, 2), 1u) << "mono";
    EXPECT_EQ(littleEndian(wav, 24, 4), 16000u);
    EXPECT_EQ(littleEndian(wav, 34, 2), 16u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(std::memcmp(wav.data() + 44, samples.data(), 2 * samples.size()), 0) << "the samples as recorded";
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("wire-secret-key"), std::string::npos) << line;
}

TEST_F(ServerTranscript, TheRequestLeavesAtTheStopWhileTheRecogniserDrains) {
    SilentServer server;
    auto handle = recordAndStop(serverAt(server.baseURL()), tone());
    EXPECT_EQ(loop.elapsed(), 0ms);
    EXPECT_TRUE(server.waitForRequests(1, 10s)) << "sent before any of the 600 ms drain has passed";
    // The stop waits on the server now; it must end before the loop it runs on does.
    handle.cancel();
    ASSERT_TRUE(settle(0ms));
    EXPECT_EQ(transcript, onDevice);
}

TEST_F(ServerTranscript, AFailingServerLeavesTheOnDeviceTranscriptWithOneWarning) {
    const struct {
        const char* name;
        int status;
        std::string body;
        std::vector<std::int16_t> samples;
        std::string reason;  // in the warning
    } cases[] = {
        {"status 500", 500, R"({"error":{"message":"model wire-secret-key not loaded"}})", tone(), "status 500: model … not loaded"},
        {"not JSON", 200, "<html>busy</html>", tone(), "the reply is not a JSON object"},
        {"no text", 200, R"({"segments":[]})", tone(), "the reply has no \"text\""},
        {"empty text of speech", 200, R"({"text":"  "})", tone(), "the reply's text is empty although the recording is not silent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        LocalHttpServer server(LocalHttpServer::replying(c.status, c.body));
        recordAndStop(serverAt(server.baseURL()), c.samples);
        ASSERT_TRUE(settle());
        EXPECT_EQ(transcript, onDevice);
        EXPECT_EQ(warnings(), (Lines{"⚠️ Transcription server failed (" + c.reason + "), using the on-device transcript"}));
    }
}

TEST_F(ServerTranscript, EmptyTextOfSilenceIsAnAnswer) {
    LocalHttpServer server(LocalHttpServer::replying(200, R"({"text":""})"));
    recordAndStop(serverAt(server.baseURL()), std::vector<std::int16_t>(8000, 3));
    ASSERT_TRUE(settle());
    EXPECT_EQ(transcript, "");
    EXPECT_TRUE(warnings().empty());
}

TEST_F(ServerTranscript, NothingListeningLeavesTheOnDeviceTranscript) {
    recordAndStop(serverAt("http://127.0.0.1:" + std::to_string(unusedPort())), tone());
    ASSERT_TRUE(settle());
    EXPECT_EQ(transcript, onDevice);
    const auto found = warnings();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].starts_with("⚠️ Transcription server failed (Failed to connect to 127.0.0.1")) << found[0];
}

TEST_F(ServerTranscript, AServerSlowPastTheBoundIsLeftAtTheBoundAndHungUpOn) {
    SilentServer server;
    recordAndStop(serverAt(server.baseURL()), tone());
    ASSERT_TRUE(server.waitForRequests(1, 10s));
    loop.advance(TranscriptionServer::defaultBound - 1ms);
    loop.runUntilIdle();
    EXPECT_FALSE(transcript) << "the recogniser's drain is over, the server still has time";
    loop.advance(1ms);
    ASSERT_TRUE(settle(0ms));
    EXPECT_EQ(transcript, onDevice);
    EXPECT_EQ(loop.elapsed(), TranscriptionServer::defaultBound);
    EXPECT_EQ(warnings(), (Lines{"⚠️ Transcription server failed (no answer within 3000 ms), using the on-device transcript"}));
    EXPECT_TRUE(server.waitForClosed(1, 10s)) << "the client hung up";
    EXPECT_EQ(http->activeTransfers(), 0u);
}

TEST_F(ServerTranscript, CancellingTheStopClosesTheConnectionAtOnce) {
    SilentServer server;
    auto handle = recordAndStop(serverAt(server.baseURL()), tone());
    ASSERT_TRUE(server.waitForRequests(1, 10s));
    loop.advance(200ms);
    handle.cancel();  // what a press during the wait does to the session's stop
    ASSERT_TRUE(settle(0ms));
    EXPECT_EQ(transcript, onDevice);
    EXPECT_EQ(loop.elapsed(), 200ms);
    EXPECT_TRUE(server.waitForClosed(1, 10s)) << "the stand-in saw the connection closed";
    EXPECT_EQ(http->activeTransfers(), 0u);
}

TEST_F(ServerTranscript, OnThisComputerNothingIsSent) {
    LocalHttpServer server(LocalHttpServer::replying(200, R"({"text":"from the server"})"));
    recordAndStop(serverAt(server.baseURL()), tone());
    manager->setRecognizerChoice(RecognizerChoice::device);  // takes effect at the next recording
    ASSERT_TRUE(settle());
    EXPECT_EQ(transcript, "from the server");

    transcript.reset();
    spawn(loop, manager->startRecording(dictionary));
    loop.runUntilIdle();
    engine->capture(tone());
    recognizer->final(onDevice);
    auto task = [](std::shared_ptr<DictationManager> m, std::optional<std::string>* out) -> Task<void> {
        *out = co_await m->stopRecording();
    };
    spawn(loop, task(manager, &transcript));
    loop.advance(600ms);
    ASSERT_TRUE(settle());
    EXPECT_EQ(transcript, onDevice);
    EXPECT_EQ(server.received().size(), 1u);
}

TEST_F(ServerTranscript, TheProbeSaysWhetherAServerAnswersWithinTheBound) {
    LocalHttpServer answering(LocalHttpServer::replying(404, "{}"));
    SilentServer silent;
    const struct {
        const char* name;
        std::string base;
        bool configured;
        bool answers;
        std::string detailEnd;
    } cases[] = {
        {"not configured", "", false, false, "not configured (transcriptionBaseURL in deployment.json)"},
        {"any status", answering.baseURL(), true, true, ": status 404"},
        {"refused", "http://127.0.0.1:" + std::to_string(unusedPort()), true, false, "Couldn't connect to server"},
        {"silent", silent.baseURL(), true, false, ": no answer within 3000 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TranscriptionServer server(http, serverAt(c.base));
        std::optional<TranscriptionServer::Probe> probe;
        spawn(loop, [](TranscriptionServer& asked, std::optional<TranscriptionServer::Probe>& out) -> Task<void> {
            out = co_await asked.probe();
        }(server, probe));
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!probe && std::chrono::steady_clock::now() < deadline) {
            loop.runUntilIdle();
            std::this_thread::sleep_for(2ms);
            loop.advance(50ms);
        }
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->configured, c.configured);
        EXPECT_EQ(probe->answers, c.answers);
        EXPECT_TRUE(probe->detail.ends_with(c.detailEnd)) << probe->detail;
        EXPECT_EQ(probe->detail.find("wire-secret-key"), std::string::npos);
    }
    ASSERT_FALSE(answering.received().empty());
    EXPECT_EQ(answering.received()[0].target, "/v1/models");
    EXPECT_EQ(answering.received()[0].header("Authorization"), "Bearer wire-secret-key");
}
