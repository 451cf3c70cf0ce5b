#pragma once

// The one way JSON from outside is read: files we keep, replies of servers and models, output of
// other programs. Input nested deeper than maxJsonDepth is refused at parse, before any value is
// built, so a hostile document cannot exhaust the stack when it is later copied or walked.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace parlune {

// Arrays and objects inside one another; real documents of ours stay far below this.
inline constexpr std::size_t maxJsonDepth = 64;

struct JsonParseProblem {
    enum class Kind { none, syntax, tooDeep, numberOutOfRange };
    Kind kind = Kind::none;
    // Where the offending token starts and how long it is, in bytes of the input.
    std::size_t offset = 0;
    std::size_t length = 0;
    // For a log line: "not valid JSON at byte 12", "nested deeper than 64 levels at byte 70", ...
    std::string message;
    // The parser's own wording ("parse error at line 1, column 1: syntax error ..."), when it
    // found the problem.
    std::string parserMessage;
};

// The document, or nothing with `problem` (when given) saying why.
std::optional<nlohmann::json> parseJson(std::string_view text, JsonParseProblem* problem = nullptr);

}  // namespace parlune
