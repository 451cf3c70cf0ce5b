#include "core/log/Log.h"
#include "fakes/SessionHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace parlune;

// A line built from outside text stays one line, and a terminal shows its control characters
// instead of obeying them; the rest of the text is kept exactly.
TEST(LogLine, ControlCharactersFromOutsideAreEscaped) {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"✅ Processed result: Hello.", "✅ Processed result: Hello."},
        {"✅ Processed result: ok\n🎤 Processing with: Fast", "✅ Processed result: ok\\n🎤 Processing with: Fast"},
        {"✅ Processed result: \x1b]0;owned\x07\x1b[2J", "✅ Processed result: \\x1B]0;owned\\x07\\x1B[2J"},
        {"Vercel AI Gateway error: body\r⚠️ fake", "Vercel AI Gateway error: body\\r⚠️ fake"},
        {"name: a\0b"s, "name: a\\x00b"},
        {"Foundation Models error: http://user:PASSWORD@127.0.0.1:8080/v1 refused",
         "Foundation Models error: http://user:***@127.0.0.1:8080/v1 refused"},
    };
    for (const auto& [text, shown] : cases) {
        fakes::CapturedLog log;
        log::line(text);
        EXPECT_EQ(log.lines(), std::vector<std::string>{shown}) << text;
    }
}
