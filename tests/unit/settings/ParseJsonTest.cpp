// Every JSON read from outside goes through parseJson: depth bounded, problems reported.

#include "core/config/DeploymentConfig.h"
#include "core/json/ParseJson.h"
#include "core/values/Values.h"

#include <gtest/gtest.h>

#include <string>

using namespace parlune;
using Kind = JsonParseProblem::Kind;

namespace {

std::string arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    text += std::string(depth, '}');
    return text;
}

}  // namespace

TEST(ParseJson, RefusesNestingBeyondTheLimitAndReportsEachProblem) {
    struct Case {
        std::string name;
        std::string text;
        Kind kind;
        std::string message;
    };
    const Case cases[] = {
        {"ArraysAtTheLimit", arrays(maxJsonDepth), Kind::none, ""},
        {"ObjectsAtTheLimit", objects(maxJsonDepth), Kind::none, ""},
        {"ArraysOneDeeper", arrays(maxJsonDepth + 1), Kind::tooDeep, "nested deeper than 64 levels"},
        {"ObjectsOneDeeper", objects(maxJsonDepth + 1), Kind::tooDeep, "nested deeper than 64 levels"},
        {"TwentyThousandBrackets", arrays(20000), Kind::tooDeep, "nested deeper than 64 levels"},
        {"TwentyThousandOpenOnly", std::string(20000, '['), Kind::tooDeep, "nested deeper than 64 levels"},
        {"NumberOutOfRange", R"({"a": 1e400})", Kind::numberOutOfRange, "a number out of range (1e400) at byte 7"},
        {"Syntax", R"({"a": })", Kind::syntax, "not valid JSON at byte 7"},
        {"Empty", "", Kind::syntax, "not valid JSON at byte 1"},
    };
    for (const auto& c : cases) {
        JsonParseProblem problem;
        const auto parsed = parseJson(c.text, &problem);
        EXPECT_EQ(parsed.has_value(), c.kind == Kind::none) << c.name;
        EXPECT_EQ(problem.kind, c.kind) << c.name;
        EXPECT_EQ(problem.message, c.message) << c.name;
    }
    JsonParseProblem problem;
    ASSERT_FALSE(parseJson(R"({"a": [1, 2e999]})", &problem));
    EXPECT_EQ(std::string(R"({"a": [1, 2e999]})").substr(problem.offset, problem.length), "2e999");
}

// The readers built on it: deeper input is unreadable, not a crash.
TEST(ParseJson, ReadersRefuseDeepInput) {
    const auto deep = "{\"gatewayAPIKey\":\"k\",\"x\":" + arrays(20000) + "}";
    const auto config = DeploymentConfig::parse(deep, DeploymentConfig{});
    EXPECT_EQ(config.error, "not valid JSON: nested deeper than 64 levels");
    EXPECT_FALSE(RecordedHotkey::decode("{\"keyCode\":1,\"displayName\":\"A\",\"x\":" + arrays(20000) + "}"));
    EXPECT_TRUE(RecordedHotkey::decode(R"({"keyCode":1,"modifierFlags":0,"displayName":"A"})"));
}
