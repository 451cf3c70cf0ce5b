#pragma once

#include "core/runtime/EventLoop.h"
#include "core/runtime/Task.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace parlune {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // name, value; sent in this order
    std::string body;                                           // sent as is when not empty
    Duration timeout = std::chrono::seconds(60);                // for the whole exchange
    // A response body larger than this ends the exchange as a failure while it is read; 0 for the
    // client's own limit.
    std::size_t maxResponseBytes = 0;

    // Downloads: when set, the body of a 2xx response goes to this file instead of `body` (and
    // `maxResponseBytes` does not apply to it). A 206 (partial content, the answer to a "Range"
    // header) is appended to what the file holds; any other 2xx replaces the file's content. A
    // failed write ends the exchange as a failure with `fileError` set. The body of any other
    // status is kept in `body` as usual.
    std::string bodyFile{};
    // Called on the loop while the body arrives, a few times a second and once more at its end:
    // the bytes of this response received so far, and the length it announced (0 when unknown).
    std::function<void(std::uint64_t received, std::uint64_t announced)> onProgress{};
    // Ends the exchange as a failure when no byte has arrived for this long; 0 for no such limit.
    // For long downloads, whose `timeout` is set far out.
    Duration stallTimeout{0};
};

// What one request came to: a response with any status, or a transport failure (no connection,
// timeout, cancellation) with its description.
struct HttpResult {
    int status = 0;                    // 0 when no response arrived
    std::string body;
    std::optional<std::string> error;  // set exactly when no response arrived
    int fileError = 0;                 // the errno of a failed write to HttpRequest::bodyFile

    static HttpResult response(int status, std::string body) { return {status, std::move(body), std::nullopt, 0}; }
    static HttpResult failure(std::string description, int fileError = 0) {
        return {0, {}, std::move(description), fileError};
    }
};

// Description of the failure of a request whose task was cancelled.
inline constexpr const char* httpCancelledDescription = "cancelled";

// One HTTP exchange at a time per call; calls may overlap. Redirects are not followed.
//
// Cancelling the awaiting task aborts the transfer: send() then returns a failure with
// httpCancelledDescription, and only once the transfer has been dropped, so no transfer outlives
// the task that started it.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual Task<HttpResult> send(HttpRequest request) = 0;
};

}  // namespace parlune
