// The MPRIS players, against stand-in players on a private bus.

#include "MediaBus.h"

#include "fakes/SessionHarness.h"
#include "linux/media/MprisMediaPlayers.h"
#include "linux/media/SessionBus.h"

using namespace parlune;
using namespace parlune::testing;
using namespace std::chrono_literals;

namespace {

class Mpris : public MediaBusTest {
protected:
    std::shared_ptr<SessionBus> sessionBus = std::make_shared<SessionBus>(loop);
    MprisMediaPlayers players{sessionBus};

    std::vector<std::string> listedIds() {
        const MediaPlayerList list = finish(players.players());
        EXPECT_FALSE(list.error) << *list.error;
        std::vector<std::string> ids;
        for (const auto& player : list.players) ids.push_back(player.id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

}  // namespace

TEST_F(Mpris, ThePlayersAreTheMprisNamesOnTheBus) {
    EXPECT_TRUE(listedIds().empty());
    auto spotify = player(spotifyName);
    auto browser = player(browserName, "Paused");
    EXPECT_EQ(listedIds(), (std::vector<std::string>{browserName, spotifyName}));

    struct Case {
        std::string busName;
        MediaPlayer described;
    };
    const Case cases[] = {
        {spotifyName, {spotifyName, "Spotify", "com.spotify.client"}},
        {browserName, {browserName, "chromium", ""}},
        {videoPlayerName, {videoPlayerName, "vlc", ""}},
        {"org.mpris.MediaPlayer2.firefox.instance_1_84", {"org.mpris.MediaPlayer2.firefox.instance_1_84", "firefox", ""}},
    };
    for (const auto& item : cases) {
        const MediaPlayer described = MprisMediaPlayers::describe(item.busName);
        EXPECT_EQ(described.id, item.described.id);
        EXPECT_EQ(described.name, item.described.name) << item.busName;
        EXPECT_EQ(described.bundleID, item.described.bundleID) << item.busName;
    }

    spotify.reset();
    EXPECT_EQ(listedIds(), (std::vector<std::string>{browserName}));
}

TEST_F(Mpris, AStateIsOneGetAndPauseAndPlayReachThePlayer) {
    auto spotify = player(spotifyName, "Playing");
    auto video = player(videoPlayerName, "Stopped");
    EXPECT_EQ(finish(players.playbackState(spotifyName)).state, PlaybackState::playing);
    EXPECT_EQ(finish(players.playbackState(videoPlayerName)).state, PlaybackState::stopped);
    EXPECT_EQ(spotify->propertyCalls(), (std::vector<std::string>{"Get PlaybackStatus"}));

    EXPECT_EQ(finish(players.pause(spotifyName)), std::nullopt);
    EXPECT_EQ(spotify->status(), "Paused");
    EXPECT_EQ(finish(players.playbackState(spotifyName)).state, PlaybackState::paused);
    EXPECT_EQ(finish(players.play(spotifyName)), std::nullopt);
    EXPECT_EQ(spotify->status(), "Playing");
    EXPECT_EQ(spotify->controlCalls(), (std::vector<std::string>{"Pause", "Play"}));
    EXPECT_TRUE(video->controlCalls().empty());
}

TEST_F(Mpris, CallsThatCannotBeCarriedOutFailWithTheirReason) {
    const MediaPlayerState gone = finish(players.playbackState(spotifyName));
    EXPECT_EQ(gone.state, PlaybackState::unknown);
    ASSERT_TRUE(gone.error);
    EXPECT_NE(gone.error->find("NameHasNoOwner"), std::string::npos) << *gone.error;
    const auto paused = finish(players.pause(spotifyName));
    ASSERT_TRUE(paused);
    EXPECT_NE(paused->find("NameHasNoOwner"), std::string::npos) << *paused;

    auto odd = player(videoPlayerName, "Buffering");
    const MediaPlayerState buffering = finish(players.playbackState(videoPlayerName));
    EXPECT_EQ(buffering.state, PlaybackState::unknown);
    EXPECT_EQ(buffering.error, "PlaybackStatus is \"Buffering\", not Playing, Paused or Stopped");
}

TEST_F(Mpris, APlayerThatNeverAnswersFailsAfterTheTimeoutWithoutHoldingTheLoop) {
    auto spotify = player(StandInPlayer::Options{spotifyName, "Playing", false});
    int ticks = 0;
    std::function<void()> tick = [&] {
        ++ticks;
        loop.postAfter(10ms, tick);
    };
    loop.post(tick);
    const MediaPlayerState result = finish(players.playbackState(spotifyName));
    ASSERT_TRUE(result.error);
    EXPECT_NE(result.error->find("Timeout"), std::string::npos) << *result.error;
    EXPECT_GT(ticks, 10) << "the loop kept running other work while the player was silent";
    EXPECT_EQ(listedIds(), (std::vector<std::string>{spotifyName})) << "listed, only not answering";
}

TEST_F(Mpris, AnUnreachableBusListsNoPlayersAndIsLoggedOnce) {
    fakes::CapturedLog log;
    MprisMediaPlayers dead(std::make_shared<SessionBus>(loop, "unix:path=" + runtime.path() + "/no-bus-here"));
    const MediaPlayerList list = finish(dead.players());
    EXPECT_TRUE(list.players.empty());
    ASSERT_TRUE(list.error);
    EXPECT_EQ(list.error->rfind("the session bus cannot be reached: ", 0), 0u) << *list.error;
    EXPECT_TRUE(finish(dead.playbackState(spotifyName)).error);
    loop.runUntil([] { return false; }, 0ms);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("⚠️ D-Bus: the session bus cannot be reached: ", 0), 0u) << log.lines()[0];
}

TEST_F(Mpris, ClosingEndsACallInFlightBeforeItReturnsAndLaterCallsFailAtOnce) {
    auto spotify = player(StandInPlayer::Options{spotifyName, "Playing", false});
    auto inFlight = std::make_shared<std::optional<MediaPlayerState>>();
    spawn(loop, [](Task<MediaPlayerState> state, std::shared_ptr<std::optional<MediaPlayerState>> out) -> Task<void> {
        *out = co_await std::move(state);
    }(players.playbackState(spotifyName), inFlight));
    ASSERT_TRUE(loop.runUntil([&] { return !spotify->propertyCalls().empty(); }, 10s)) << "the call reached the silent player";

    sessionBus->close();
    // Its answer was posted before close() returned: the loop has it without waiting.
    loop.runUntil([&] { return inFlight->has_value(); }, 0ms);
    ASSERT_TRUE(inFlight->has_value());
    EXPECT_TRUE((*inFlight)->error);

    const MediaPlayerState later = finish(players.playbackState(spotifyName));
    ASSERT_TRUE(later.error);
    EXPECT_EQ(*later.error, "the session bus connection was closed");
    sessionBus->close();  // a second time is harmless
}
