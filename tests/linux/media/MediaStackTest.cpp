// The whole media controller on Linux: stand-in players on a private bus, the controller over MPRIS,
// and the `parlune media` commands.

#include "MediaBus.h"

#include "fakes/SessionHarness.h"
#include "linux/media/LinuxMediaController.h"

#include <algorithm>
#include <iostream>
#include <sstream>
#include <thread>

using namespace parlune;
using namespace parlune::testing;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

Lines linesOf(const std::string& text) {
    Lines lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

using MediaStack = MediaBusTest;

}  // namespace

TEST_F(MediaStack, ADictationPausesSpotifyAndTheBrowserAndResumesBothButNotWhatTheUserPaused) {
    auto spotify = player(spotifyName, "Playing");
    auto browser = player(browserName, "Playing");
    auto video = player(videoPlayerName, "Paused");

    parlune::testing::ProcessResult result;
    std::thread dictation([&] { result = runProcess({PARLUNE_BINARY, "media", "test", "1.5"}, {}, 30s); });
    const bool pausedMeanwhile =
        eventually([&] { return spotify->status() == "Paused" && browser->status() == "Paused"; }, 20s);
    dictation.join();
    std::cout << result.standardOutput;

    EXPECT_TRUE(pausedMeanwhile) << "both were paused during the dictation";
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(linesOf(result.standardOutput), (Lines{
                                                  "🔊 Spotify state: \"playing\"",
                                                  "⏸️ Paused Spotify via MPRIS",
                                                  "🔊 Music not running — skipping",
                                                  "🔊 isPlayingMedia status: player=chromium, isPlaying=true",
                                                  "🔊 System now-playing active after Phase 1: true",
                                                  "⏸️ Paused system media via MPRIS: chromium",
                                                  "▶️ Resumed system media via MPRIS: chromium",
                                                  "▶️ Resumed Spotify via MPRIS",
                                              }));
    EXPECT_EQ(spotify->status(), "Playing");
    EXPECT_EQ(spotify->controlCalls(), (Lines{"Pause", "Play"}));
    EXPECT_EQ(browser->status(), "Playing");
    EXPECT_EQ(browser->controlCalls(), (Lines{"Pause", "Play"}));
    EXPECT_EQ(video->status(), "Paused");
    EXPECT_TRUE(video->controlCalls().empty());
    for (const auto* each : {spotify.get(), browser.get(), video.get()}) {
        EXPECT_EQ(each->propertyCalls(), (Lines{"Get PlaybackStatus"})) << "one question per player and press";
    }
}

TEST_F(MediaStack, PlayersPausedByTheUserAreLeftAlone) {
    auto spotify = player(spotifyName, "Paused");
    auto browser = player(browserName, "Paused");
    const auto result = runProcess({PARLUNE_BINARY, "media", "test", "0"}, {}, 30s);
    std::cout << result.standardOutput;
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(linesOf(result.standardOutput), (Lines{
                                                  "🔊 Spotify state: \"paused\"",
                                                  "🔊 Music not running — skipping",
                                                  "🔊 isPlayingMedia status: player=none, isPlaying=false",
                                                  "🔊 System now-playing active after Phase 1: false",
                                              }));
    EXPECT_TRUE(spotify->controlCalls().empty());
    EXPECT_TRUE(browser->controlCalls().empty());
}

TEST_F(MediaStack, TheStatusCommandPrintsWhatBothPhasesSee) {
    auto spotify = player(spotifyName, "Playing");
    auto video = player(videoPlayerName, "Playing");
    const auto result = runProcess({PARLUNE_BINARY, "media", "status"}, {}, 30s);
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(linesOf(result.standardOutput), (Lines{
                                                  "Spotify: running, state \"playing\"",
                                                  "Music: not running",
                                                  "Other player vlc: state \"playing\"",
                                                  "Now playing: yes (vlc)",
                                              }));
    EXPECT_TRUE(spotify->controlCalls().empty()) << "the status pauses nothing";
    EXPECT_TRUE(video->controlCalls().empty());
    EXPECT_EQ(runProcess({PARLUNE_BINARY, "media", "test", "soon"}).exitCode, 2);
}

TEST_F(MediaStack, ASilentPlayerDoesNotKeepTheDictationFromStarting) {
    auto spotify = player(StandInPlayer::Options{spotifyName, "Playing", false});
    auto video = player(videoPlayerName, "Playing");
    fakes::CapturedLog log;
    auto media = makeLinuxMediaController(loop);
    finish(media->pauseIfPlaying(), 5s);
    EXPECT_EQ(log.lines(), (Lines{
                               "⚠️ Spotify did not tell its playback state within 250 ms — counted as not playing",
                               "🔊 Spotify state: \"\"",
                               "🔊 Music not running — skipping",
                               "🔊 isPlayingMedia status: player=vlc, isPlaying=true",
                               "🔊 System now-playing active after Phase 1: true",
                               "⏸️ Paused system media via MPRIS: vlc",
                           }));
    EXPECT_TRUE(loop.runUntil([&] { return video->status() == "Paused"; }, 5s));
    media->resumeIfNeeded();
    EXPECT_TRUE(loop.runUntil([&] { return media->backgroundWork() == 0; }, 5s))
        << "the silent player's call ends with the bus's timeout";
    EXPECT_EQ(video->status(), "Playing");
    EXPECT_TRUE(spotify->controlCalls().empty());
}

TEST_F(MediaStack, APlayerTheUserPlayedAgainDuringTheDictationStaysPlaying) {
    auto browser = player(browserName, "Playing");
    auto media = makeLinuxMediaController(loop);
    finish(media->pauseIfPlaying());
    ASSERT_TRUE(loop.runUntil([&] { return media->backgroundWork() == 0; }, 10s));
    ASSERT_EQ(browser->status(), "Paused");
    browser->setStatus("Playing");  // the user, while dictating
    media->resumeIfNeeded();
    ASSERT_TRUE(loop.runUntil([&] { return media->backgroundWork() == 0; }, 10s));
    EXPECT_EQ(browser->status(), "Playing") << "played, not toggled";
    EXPECT_EQ(browser->controlCalls(), (Lines{"Pause", "Play"}));
}
