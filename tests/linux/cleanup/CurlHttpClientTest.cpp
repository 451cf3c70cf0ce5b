// The libcurl client against servers on 127.0.0.1.

#include "LocalHttpServer.h"
#include "fakes/Process.h"
#include "fakes/SilentServer.h"
#include "linux/http/CurlHttpClient.h"
#include "linux/runtime/StdLoop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

using namespace parlune;
using namespace parlune::testing;
using namespace std::chrono_literals;

namespace {

class CurlClient : public ::testing::Test {
protected:
    struct Exchange {
        std::optional<HttpResult> result;
        TaskHandle task;
    };

    static Task<void> sendInto(HttpClient& client, HttpRequest request, std::shared_ptr<Exchange> exchange) {
        exchange->result = co_await client.send(std::move(request));
    }
    std::shared_ptr<Exchange> start(HttpRequest request) {
        auto exchange = std::make_shared<Exchange>();
        exchange->task = spawn(loop, sendInto(client, std::move(request), exchange));
        return exchange;
    }
    HttpResult send(HttpRequest request) {
        auto exchange = start(std::move(request));
        EXPECT_TRUE(loop.runUntil([&] { return exchange->task.isDone(); }, 20s));
        return exchange->result.value_or(HttpResult::failure("(no result)"));
    }

    StdLoop loop;
    CurlHttpClient client{loop};
};

HttpRequest post(const std::string& url, std::string body = "{}") {
    return HttpRequest{"POST", url, {{"Content-Type", "application/json"}}, std::move(body), 10s};
}

}  // namespace

TEST_F(CurlClient, SendsMethodHeadersAndBodyAndReturnsStatusAndBody) {
    LocalHttpServer server(LocalHttpServer::replying(201, "made it"));
    const std::string body(3000, 'x');  // large enough for curl to consider a 100-continue round trip
    HttpRequest request = post(server.baseURL() + "/v1/things?x=1", body);
    request.headers.emplace_back("Authorization", "Bearer abc");
    const HttpResult result = send(request);
    EXPECT_FALSE(result.error) << *result.error;
    EXPECT_EQ(result.status, 201);
    EXPECT_EQ(result.body, "made it");

    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, "/v1/things?x=1");
    EXPECT_EQ(received[0].header("Authorization"), "Bearer abc");
    EXPECT_EQ(received[0].header("Content-Type"), "application/json");
    EXPECT_EQ(received[0].header("Expect"), "");
    EXPECT_EQ(received[0].body, body);
    EXPECT_EQ(client.activeTransfers(), 0u);
}

TEST_F(CurlClient, TransportFailuresAreDescribed) {
    const int port = unusedPort();
    HttpRequest headerInjection = post("http://127.0.0.1:" + std::to_string(port) + "/");
    headerInjection.headers.emplace_back("Authorization", "Bearer abc\r\nX-Evil: 1");
    const std::pair<HttpRequest, std::string> cases[] = {
        {post("http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions"),
         "Failed to connect to 127.0.0.1 port " + std::to_string(port)},
        {post("/v1/chat/completions"), "URL"},
        {post("file:///etc/passwd"), "file"},
        {headerInjection, "the request has a malformed header"},
    };
    for (const auto& [request, mentions] : cases) {
        const HttpResult result = send(request);
        ASSERT_TRUE(result.error) << request.url;
        EXPECT_NE(result.error->find(mentions), std::string::npos) << *result.error;
    }
}

// A NUL would cut the address or a header short inside libcurl: "…:PORT\0@elsewhere" would reach
// the server before the NUL. Such a request is refused, and the server hears nothing.
TEST_F(CurlClient, ANulInTheAddressOrAHeaderIsRefused) {
    using namespace std::string_literals;
    LocalHttpServer server(LocalHttpServer::replying(200, "{}"));
    HttpRequest nulInAddress = post(server.baseURL() + "\0@evil.example/v1/chat/completions"s);
    HttpRequest nulInHeader = post(server.baseURL() + "/v1/chat/completions");
    nulInHeader.headers.emplace_back("Authorization", "Bearer abc\0X-Evil: 1"s);
    const std::pair<HttpRequest, std::string> cases[] = {
        {nulInAddress, "the request's address holds a NUL character"},
        {nulInHeader, "the request has a malformed header"},
    };
    for (const auto& [request, error] : cases) {
        const HttpResult result = send(request);
        EXPECT_EQ(result.error.value_or("(a response: " + std::to_string(result.status) + ")"), error);
    }
    EXPECT_TRUE(server.received().empty());
}

// A request's own limit on the response body is kept while the body is read.
TEST_F(CurlClient, AResponseOverTheRequestsLimitIsAFailure) {
    LocalHttpServer server(LocalHttpServer::replying(200, std::string(5000, '[')));
    const struct {
        std::size_t limit;
        std::optional<std::string> error;
    } cases[] = {
        {4999, "the response is larger than 4999 bytes"},
        {5000, std::nullopt},
        {0, std::nullopt},
    };
    for (const auto& c : cases) {
        HttpRequest request = post(server.baseURL() + "/");
        request.maxResponseBytes = c.limit;
        const HttpResult result = send(request);
        EXPECT_EQ(result.error, c.error) << c.limit;
        if (!c.error) {
            EXPECT_EQ(result.body.size(), 5000u) << c.limit;
        }
    }
}

TEST_F(CurlClient, CancellingAbortsTheTransferAndReturnsOnceItIsGone) {
    SilentServer server;
    auto exchange = start(post(server.baseURL() + "/v1/chat/completions"));
    ASSERT_TRUE(loop.runUntil([&] { return client.activeTransfers() == 1; }, 10s));
    ASSERT_TRUE(server.waitForRequests(1, 10s));

    exchange->task.cancel();
    ASSERT_TRUE(loop.runUntil([&] { return exchange->task.isDone(); }, 10s));
    EXPECT_EQ(exchange->result->error, "cancelled");
    EXPECT_EQ(client.activeTransfers(), 0u) << "no transfer outlives its task";
    EXPECT_TRUE(server.waitForClosed(1, 10s)) << "the connection is closed, not left waiting for the 60 s timeout";
}

TEST_F(CurlClient, TheRequestTimeoutEndsAHangingExchange) {
    SilentServer server;
    HttpRequest request = post(server.baseURL() + "/");
    request.timeout = 200ms;
    const HttpResult result = send(request);
    ASSERT_TRUE(result.error);
    EXPECT_NE(result.error->find("timed out"), std::string::npos) << *result.error;
}

TEST_F(CurlClient, AServerWithAnUntrustedCertificateIsRefused) {
    TemporaryFolder folder;
    const std::string certificate = folder.path() + "/cert.pem", key = folder.path() + "/key.pem";
    const auto made = runProcess({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                                  "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                                  "-out", certificate});
    ASSERT_EQ(made.exitCode, 0) << made.standardError;
    LocalHttpServer server(LocalHttpServer::replying(200, "secret"), certificate, key);
    const HttpResult result = send(post(server.baseURL() + "/"));
    ASSERT_TRUE(result.error) << "status " << result.status;
    EXPECT_NE(result.error->find("certificate"), std::string::npos) << *result.error;
}

TEST_F(CurlClient, TheProxyVariablesAreHonoured) {
    LocalHttpServer proxy(LocalHttpServer::replying(200, "via proxy"));
    ::setenv("http_proxy", proxy.baseURL().c_str(), 1);
    const HttpResult result = send(post("http://parlune.invalid/v1/chat/completions"));
    ::unsetenv("http_proxy");
    EXPECT_EQ(result.body, "via proxy");
    ASSERT_EQ(proxy.received().size(), 1u);
    EXPECT_EQ(proxy.received()[0].target, "http://parlune.invalid/v1/chat/completions");
}

// Downloads: a 2xx body goes to the file (a 206 after what it holds, a 200 in its place), any other
// status keeps its body in memory, progress arrives on the loop, and a failed write says why.
TEST_F(CurlClient, ABodyFileReceivesTheBodyOfA2xxAndReportsProgress) {
    TemporaryFolder folder;
    const std::string file = folder.path() + "/download";
    LocalHttpServer server([](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/partial") {
            response.status = 206;
            response.set_content("-tail", "application/octet-stream");
        } else if (request.path == "/missing") {
            response.status = 404;
            response.set_content("no such file", "text/plain");
        } else {
            response.set_content(std::string(300'000, 'x'), "application/octet-stream");
        }
    });
    const struct {
        const char* path;
        std::string before;
        int status;
        std::string body;
        std::string file;
    } cases[] = {
        {"/whole", "old content", 200, "", std::string(300'000, 'x')},
        {"/partial", "head", 206, "", "head-tail"},
        {"/missing", "kept", 404, "no such file", "kept"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.path);
        writeFile(file, test.before);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
        HttpRequest request{"GET", server.baseURL() + test.path, {}, {}, 10s};
        request.bodyFile = file;
        request.onProgress = [&](std::uint64_t received, std::uint64_t announced) { progress.emplace_back(received, announced); };
        const HttpResult result = send(request);
        EXPECT_FALSE(result.error) << result.error.value_or("");
        EXPECT_EQ(result.status, test.status);
        EXPECT_EQ(result.body, test.body);
        EXPECT_EQ(readFile(file), test.file);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().first, test.status == 200 ? 300'000u : progress.back().first);
    }

    HttpRequest full{"GET", server.baseURL() + "/whole", {}, {}, 10s};
    full.bodyFile = "/dev/full";
    const HttpResult result = send(full);
    EXPECT_EQ(result.fileError, ENOSPC);
    EXPECT_EQ(result.error, "could not write /dev/full: No space left on device");
    EXPECT_EQ(client.activeTransfers(), 0u);
}
