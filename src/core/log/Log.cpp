#include "core/log/Log.h"

#include "core/text/Text.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace parlune::log {
namespace {

std::mutex& mutex() {
    static std::mutex instance;
    return instance;
}
Stream currentStream = Stream::standardOutput;
std::function<void(std::string_view)>& sink() {
    static std::function<void(std::string_view)> instance;
    return instance;
}

}  // namespace

void line(std::string_view text) {
    // Lines carry text from outside; a control character in it must not reach a terminal or start a
    // line of its own, and a password in an address must not reach the log.
    std::string buffer = escapeControlCharacters(hideURLCredentials(text));
    std::lock_guard lock(mutex());
    if (sink()) {
        sink()(buffer);
        return;
    }
    std::FILE* out = currentStream == Stream::standardOutput ? stdout : stderr;
    buffer.push_back('\n');
    std::fwrite(buffer.data(), 1, buffer.size(), out);
    std::fflush(out);
}

void lineOnce(std::string_view text) {
    static std::mutex givenMutex;
    static std::set<std::string, std::less<>> given;
    {
        std::lock_guard lock(givenMutex);
        if (!given.emplace(text).second) return;
    }
    line(text);
}

void setStream(Stream stream) {
    std::lock_guard lock(mutex());
    currentStream = stream;
}

void setSink(std::function<void(std::string_view)> newSink) {
    std::lock_guard lock(mutex());
    sink() = std::move(newSink);
}

}  // namespace parlune::log
