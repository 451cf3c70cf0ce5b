#include "core/runtime/QuietMemoryRelease.h"
#include "core/runtime/VirtualLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace parlune;
using namespace std::chrono_literals;

namespace {

std::int64_t elapsedMilliseconds(const VirtualLoop& loop) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(loop.elapsed()).count();
}

struct Step {
    std::int64_t atMs;
    std::optional<bool> recording;  // none: a load has ended (releaseSoon)
};
constexpr std::nullopt_t loaded = std::nullopt;

struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::int64_t> releasedAtMs;  // with a quiet time of 2 s
};

}  // namespace

// Freed memory goes back only once a recording (or a load) has ended and nothing was recorded for the quiet time.
TEST(QuietMemoryRelease, ReleasesOnlyAfterAQuietTimeFollowingARecording) {
    const std::vector<Case> cases = {
        {"one dictation", {{0, true}, {1000, false}}, {3000}},
        {"a new recording puts it off", {{0, true}, {1000, false}, {2500, true}, {4000, false}}, {6000}},
        {"two dictations far apart", {{0, true}, {1000, false}, {5000, true}, {6000, false}}, {3000, 8000}},
        {"no recording, no release", {{0, false}, {1000, false}}, {}},
        {"still recording", {{0, true}, {1000, true}}, {}},
        {"not recording told again", {{0, true}, {1000, false}, {2000, false}}, {3000}},
        {"a load", {{0, loaded}}, {2000}},
        {"a load during a recording waits for its end", {{0, true}, {500, loaded}, {1000, false}}, {3000}},
        {"a recording soon after a load puts it off", {{0, loaded}, {1000, true}, {1500, false}}, {3500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualLoop loop;
        Property<bool> isRecording(false);
        std::vector<std::int64_t> released;
        QuietMemoryRelease release(loop, isRecording, [&] { released.push_back(elapsedMilliseconds(loop)); }, 2s);
        for (const auto& step : c.steps) {
            loop.advance(std::chrono::milliseconds(step.atMs - elapsedMilliseconds(loop)));
            if (step.recording) {
                isRecording.set(*step.recording);
            } else {
                release.releaseSoon();
            }
        }
        loop.advance(30s);
        EXPECT_EQ(released, c.releasedAtMs);
    }
}

TEST(QuietMemoryRelease, NothingIsReleasedOnceItIsGone) {
    VirtualLoop loop;
    Property<bool> isRecording(true);
    int released = 0;
    auto release = std::make_unique<QuietMemoryRelease>(loop, isRecording, [&] { ++released; }, 2s);
    isRecording.set(false);
    release.reset();
    loop.advance(10s);
    EXPECT_EQ(released, 0);
}
