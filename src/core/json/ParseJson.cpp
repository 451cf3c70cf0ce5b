#include "core/json/ParseJson.h"

#include <exception>
#include <utility>

namespace parlune {
namespace {

using nlohmann::json;

// Builds the document with the library's own builder and stops as soon as the nesting gets too
// deep; its parse errors are recorded rather than thrown.
class BoundedBuilder : public nlohmann::json_sax<json> {
public:
    explicit BoundedBuilder(json& result) : builder_(result, false) {}

    bool null() override { return builder_.null(); }
    bool boolean(bool value) override { return builder_.boolean(value); }
    bool number_integer(number_integer_t value) override { return builder_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) override { return builder_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) override { return builder_.number_float(value, text); }
    bool string(string_t& value) override { return builder_.string(value); }
    bool binary(binary_t& value) override { return builder_.binary(value); }
    bool start_object(std::size_t elements) override { return enter() && builder_.start_object(elements); }
    bool key(string_t& value) override { return builder_.key(value); }
    bool end_object() override {
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t elements) override { return enter() && builder_.start_array(elements); }
    bool end_array() override {
        --depth_;
        return builder_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& lastToken, const nlohmann::detail::exception& error) override {
        problem_.offset = position >= lastToken.size() ? position - lastToken.size() : 0;
        problem_.length = lastToken.size();
        std::string_view text = error.what();
        if (text.starts_with('[')) {
            if (const auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
        }
        problem_.parserMessage = std::string(text);
        // 406: a number the double type cannot hold.
        if (error.id == 406) {
            problem_.kind = JsonParseProblem::Kind::numberOutOfRange;
            problem_.message = "a number out of range (" + lastToken + ") at byte " + std::to_string(problem_.offset + 1);
        } else {
            problem_.kind = JsonParseProblem::Kind::syntax;
            problem_.message = "not valid JSON at byte " + std::to_string(position);
        }
        return false;
    }

    JsonParseProblem takeProblem() { return std::move(problem_); }

private:
    bool enter() {
        if (++depth_ <= maxJsonDepth) return true;
        problem_.kind = JsonParseProblem::Kind::tooDeep;
        problem_.message = "nested deeper than " + std::to_string(maxJsonDepth) + " levels";
        problem_.parserMessage = problem_.message;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<json> builder_;
    std::size_t depth_ = 0;
    JsonParseProblem problem_;
};

}  // namespace

std::optional<json> parseJson(std::string_view text, JsonParseProblem* problem) {
    json result;
    BoundedBuilder builder(result);
    bool complete = false;
    try {
        complete = json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception& error) {
        // The builder reports instead of throwing; anything else is a broken input all the same.
        if (problem != nullptr) {
            problem->kind = JsonParseProblem::Kind::syntax;
            problem->message = std::string("not valid JSON (") + error.what() + ")";
        }
        return std::nullopt;
    }
    JsonParseProblem found = builder.takeProblem();
    if (complete && found.kind == JsonParseProblem::Kind::none) return result;
    if (found.kind == JsonParseProblem::Kind::none) {
        found.kind = JsonParseProblem::Kind::syntax;
        found.message = "not valid JSON";
    }
    if (problem != nullptr) *problem = std::move(found);
    return std::nullopt;
}

}  // namespace parlune
