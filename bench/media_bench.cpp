// What a media pause adds before the recorder starts, on the real Linux stack: a private session
// bus, stand-in players, and a pause run on the std loop. Wall time per pause.

#include "core/log/Log.h"
#include "fakes/PrivateSessionBus.h"
#include "linux/media/LinuxMediaController.h"
#include "linux/media/StandInPlayer.h"
#include "linux/runtime/StdLoop.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace parlune;
using namespace std::chrono_literals;

namespace {

// Pauses on one controller with `players` on the bus; after each pause (untimed) the resume, so
// that every pause finds the same players playing.
void measurePauses(benchmark::State& state, const std::vector<testing::StandInPlayer::Options>& players) {
    testing::PrivateSessionBus bus;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    log::setSink([](std::string_view) {});
    {
        std::vector<std::unique_ptr<testing::StandInPlayer>> standIns;
        for (const auto& options : players) standIns.push_back(std::make_unique<testing::StandInPlayer>(bus.address(), options));
        StdLoop loop;
        auto media = makeLinuxMediaController(loop);
        for (auto _ : state) {
            bool done = false;
            spawn(loop, [](std::shared_ptr<MediaController> controller, bool& finished) -> Task<void> {
                co_await controller->pauseIfPlaying();
                finished = true;
            }(media, done));
            if (!loop.runUntil([&] { return done; }, 30s)) state.SkipWithError("the pause did not end");
            state.PauseTiming();
            media->resumeIfNeeded();
            loop.runUntil([&] { return media->backgroundWork() == 0; }, 30s);
            state.ResumeTiming();
        }
    }
    log::setSink({});
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void BM_PauseWhenNothingPlays(benchmark::State& state) { measurePauses(state, {}); }

void BM_PauseWhenOnePlayerPlays(benchmark::State& state) {
    measurePauses(state, {{"org.mpris.MediaPlayer2.vlc", "Playing"}});
}

void BM_PauseWhenSpotifyAndTwoOthersRun(benchmark::State& state) {
    measurePauses(state, {{"org.mpris.MediaPlayer2.spotify", "Playing"},
                          {"org.mpris.MediaPlayer2.vlc", "Paused"},
                          {"org.mpris.MediaPlayer2.chromium.instance42", "Playing"}});
}

void BM_PauseWhenAPlayerNeverAnswers(benchmark::State& state) {
    measurePauses(state, {{"org.mpris.MediaPlayer2.vlc", "Playing", false}});
}

}  // namespace

BENCHMARK(BM_PauseWhenNothingPlays)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_PauseWhenOnePlayerPlays)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_PauseWhenSpotifyAndTwoOthersRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_PauseWhenAPlayerNeverAnswers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
