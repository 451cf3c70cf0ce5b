// The media controller against fake players, on virtual time.

#include "core/media/MediaController.h"
#include "core/runtime/VirtualLoop.h"
#include "fakes/SessionHarness.h"

#include <gtest/gtest.h>

#include <map>

using namespace parlune;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

// Players with a state each. Every call is recorded ("list", "state vlc", "pause vlc", "play vlc")
// and answered after `takes`; a silent player (or a silent listing) never answers within the hour.
// Pause and play change the state the way a real player does.
class FakeMediaPlayers final : public MediaPlayers {
public:
    struct Player {
        MediaPlayer player;
        PlaybackState state = PlaybackState::playing;
        bool silent = false;
        std::optional<std::string> stateError;
        std::optional<std::string> commandError;
    };

    void add(std::string id, PlaybackState state, std::string bundleID = {}) {
        const std::string name = bundleID == "com.spotify.client" ? "Spotify"
                               : bundleID == "com.apple.Music"    ? "Music"
                                                                  : id;
        entries[id] = Player{MediaPlayer{id, name, std::move(bundleID)}, state, false, {}, {}};
    }

    Task<MediaPlayerList> players() override {
        calls.push_back("list");
        co_await answerAfter(listSilent);
        MediaPlayerList list;
        list.error = listError;
        if (!listError) {
            // Not in id order: the controller sorts.
            for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) list.players.push_back(entry->second.player);
        }
        co_return list;
    }
    Task<MediaPlayerState> playbackState(std::string id) override {
        calls.push_back("state " + id);
        co_await answerAfter(entries.at(id).silent);
        const Player& entry = entries.at(id);
        co_return MediaPlayerState{entry.stateError ? PlaybackState::unknown : entry.state, entry.stateError};
    }
    Task<std::optional<std::string>> pause(std::string id) override { return command(std::move(id), false); }
    Task<std::optional<std::string>> play(std::string id) override { return command(std::move(id), true); }

    Lines commands() const {
        Lines only;
        for (const auto& call : calls) {
            if (call.starts_with("pause ") || call.starts_with("play ")) only.push_back(call);
        }
        return only;
    }

    std::map<std::string, Player> entries;
    std::optional<std::string> listError;
    bool listSilent = false;
    std::chrono::milliseconds takes{0};
    Lines calls;

private:
    Task<void> answerAfter(bool silent) {
        if (silent) {
            co_await sleepFor(1h);
        } else if (takes > 0ms) {
            co_await sleepFor(takes);
        }
    }
    Task<std::optional<std::string>> command(std::string id, bool play) {
        calls.push_back((play ? "play " : "pause ") + id);
        co_await answerAfter(entries.count(id) > 0 && entries.at(id).silent);
        if (entries.count(id) == 0) co_return std::string("the player is gone");
        Player& entry = entries.at(id);
        if (entry.commandError) co_return entry.commandError;
        entry.state = play ? PlaybackState::playing : PlaybackState::paused;
        co_return std::nullopt;
    }
};

const std::string spotify = "org.mpris.MediaPlayer2.spotify";
const std::string browser = "org.mpris.MediaPlayer2.chromium";
const std::string video = "org.mpris.MediaPlayer2.vlc";
const std::string music = "org.mpris.MediaPlayer2.music";

class MediaControllerTest : public ::testing::Test {
protected:
    ~MediaControllerTest() override {
        controller.reset();
        while (loop.runNextTimer()) {
        }
        loop.runUntilIdle();
    }

    std::shared_ptr<MediaController> make() {
        controller = MediaController::create({&loop, players});
        log.clear();
        return controller;
    }
    // Runs a pause to its end and returns how much virtual time it took.
    Duration pause() {
        const auto started = loop.now();
        bool done = false;
        spawn(loop, [](std::shared_ptr<MediaController> media, bool& finished) -> Task<void> {
            co_await media->pauseIfPlaying();
            finished = true;
        }(controller, done));
        loop.runUntilIdle();
        while (!done && loop.runNextTimer()) {
        }
        EXPECT_TRUE(done);
        return loop.now() - started;
    }
    // Lets the commands started so far run to their ends.
    void settle() {
        loop.runUntilIdle();
        while (controller->backgroundWork() > 0 && loop.runNextTimer()) {
        }
        loop.runUntilIdle();
        EXPECT_EQ(controller->backgroundWork(), 0);
    }
    void resume() {
        controller->resumeIfNeeded();
        settle();
    }
    PlaybackState state(const std::string& id) const { return players->entries.at(id).state; }
    // New players for the next case; the old ones stay alive for the answers they still owe.
    void freshPlayers() {
        retired.push_back(players);
        players = std::make_shared<FakeMediaPlayers>();
    }

    VirtualLoop loop;
    fakes::CapturedLog log;
    std::shared_ptr<FakeMediaPlayers> players = std::make_shared<FakeMediaPlayers>();
    std::shared_ptr<MediaController> controller;
    std::vector<std::shared_ptr<FakeMediaPlayers>> retired;
};

}  // namespace

TEST_F(MediaControllerTest, TheKnownPlayersAreSpotifyThenMusic) {
    const auto& apps = MediaController::scriptableApps();
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].bundleID, "com.spotify.client");
    EXPECT_EQ(apps[0].name, "Spotify");
    EXPECT_EQ(apps[1].bundleID, "com.apple.Music");
    EXPECT_EQ(apps[1].name, "Music");
}

// What a pause logs and pauses, what the resume after it plays, for the players found at the press.
TEST_F(MediaControllerTest, APausePausesWhatPlaysAndTheResumePlaysOnlyThat) {
    using enum PlaybackState;
    struct Player {
        std::string id;
        PlaybackState state;
        std::string bundleID;
    };
    struct Case {
        const char* name;
        std::vector<Player> players;
        Lines pauseLines;
        Lines paused;  // the pause commands, in order
        Lines resumeLines;
        Lines played;  // the play commands, in order
    };
    const Case cases[] = {
        {"nothing running",
         {},
         {"🔊 Spotify not running — skipping", "🔊 Music not running — skipping",
          "🔊 isPlayingMedia status: player=none, isPlaying=false",
          "🔊 System now-playing active after Phase 1: false"},
         {},
         {},
         {}},
        {"players that do not play",
         {{video, paused, {}}, {browser, stopped, {}}, {spotify, paused, "com.spotify.client"}},
         {"🔊 Spotify state: \"paused\"", "🔊 Music not running — skipping",
          "🔊 isPlayingMedia status: player=none, isPlaying=false",
          "🔊 System now-playing active after Phase 1: false"},
         {},
         {},
         {}},
        {"Spotify playing alone",
         {{spotify, playing, "com.spotify.client"}},
         {"🔊 Spotify state: \"playing\"", "⏸️ Paused Spotify via MPRIS", "🔊 Music not running — skipping",
          "🔊 isPlayingMedia status: player=none, isPlaying=false",
          "🔊 System now-playing active after Phase 1: false"},
         {"pause " + spotify},
         {"▶️ Resumed Spotify via MPRIS"},
         {"play " + spotify}},
        {"a browser video playing alone",
         {{browser, playing, {}}},
         {"🔊 Spotify not running — skipping", "🔊 Music not running — skipping",
          "🔊 isPlayingMedia status: player=" + browser + ", isPlaying=true",
          "🔊 System now-playing active after Phase 1: true", "⏸️ Paused system media via MPRIS: " + browser},
         {"pause " + browser},
         {"▶️ Resumed system media via MPRIS: " + browser},
         {"play " + browser}},
        {"Spotify and a browser playing, a video player paused by the user",
         {{video, paused, {}}, {spotify, playing, "com.spotify.client"}, {browser, playing, {}}},
         {"🔊 Spotify state: \"playing\"", "⏸️ Paused Spotify via MPRIS", "🔊 Music not running — skipping",
          "🔊 isPlayingMedia status: player=" + browser + ", isPlaying=true",
          "🔊 System now-playing active after Phase 1: true", "⏸️ Paused system media via MPRIS: " + browser},
         {"pause " + spotify, "pause " + browser},
         {"▶️ Resumed system media via MPRIS: " + browser, "▶️ Resumed Spotify via MPRIS"},
         {"play " + browser, "play " + spotify}},
        {"two other players playing: the first by id is the now-playing one",
         {{video, playing, {}}, {browser, playing, {}}},
         {"🔊 Spotify not running — skipping", "🔊 Music not running — skipping",
          "🔊 isPlayingMedia status: player=" + browser + ", isPlaying=true",
          "🔊 System now-playing active after Phase 1: true", "⏸️ Paused system media via MPRIS: " + browser},
         {"pause " + browser},
         {"▶️ Resumed system media via MPRIS: " + browser},
         {"play " + browser}},
        {"Music paused by the user, Spotify playing",
         {{music, paused, "com.apple.Music"}, {spotify, playing, "com.spotify.client"}},
         {"🔊 Spotify state: \"playing\"", "⏸️ Paused Spotify via MPRIS", "🔊 Music state: \"paused\"",
          "🔊 isPlayingMedia status: player=none, isPlaying=false",
          "🔊 System now-playing active after Phase 1: false"},
         {"pause " + spotify},
         {"▶️ Resumed Spotify via MPRIS"},
         {"play " + spotify}},
    };
    for (const auto& item : cases) {
        freshPlayers();
        for (const auto& player : item.players) players->add(player.id, player.state, player.bundleID);
        make();
        EXPECT_EQ(pause(), 0ms) << item.name << ": answering players hold the press for no time at all";
        EXPECT_EQ(log.lines(), item.pauseLines) << item.name;
        settle();
        EXPECT_EQ(players->commands(), item.paused) << item.name;
        for (const auto& player : item.players) {
            const bool pausedByUs = std::find(item.paused.begin(), item.paused.end(), "pause " + player.id) != item.paused.end();
            EXPECT_EQ(state(player.id), pausedByUs ? paused : player.state) << item.name << ": " << player.id;
        }

        players->calls.clear();
        log.clear();
        resume();
        EXPECT_EQ(log.lines(), item.resumeLines) << item.name;
        EXPECT_EQ(players->commands(), item.played) << item.name;
        for (const auto& player : item.players) {
            EXPECT_EQ(state(player.id), player.state) << item.name << ": " << player.id << " is as it was";
        }
        EXPECT_TRUE(controller->pausedScriptableApps().empty());
        EXPECT_FALSE(controller->didPauseSystemMedia());
    }
}

TEST_F(MediaControllerTest, ThePlayersAreListedOnceAndAllAskedAtOnce) {
    players->add(spotify, PlaybackState::paused, "com.spotify.client");
    players->add(browser, PlaybackState::paused);
    players->add(video, PlaybackState::paused);
    players->takes = 100ms;
    make();
    EXPECT_EQ(pause(), 200ms) << "one listing, then the three states side by side";
    EXPECT_EQ(players->calls, (Lines{"list", "state " + browser, "state " + spotify, "state " + video}));
}

TEST_F(MediaControllerTest, APlayerThatNeverAnswersCountsAsNotPlayingAndHoldsThePressAQuarterSecond) {
    players->add(spotify, PlaybackState::playing, "com.spotify.client");
    players->add(browser, PlaybackState::playing);
    players->add(video, PlaybackState::playing);
    players->entries.at(spotify).silent = true;
    players->entries.at(browser).silent = true;
    make();
    EXPECT_EQ(pause(), 250ms);
    EXPECT_EQ(log.lines(), (Lines{
                               "⚠️ Spotify did not tell its playback state within 250 ms — counted as not playing",
                               "🔊 Spotify state: \"\"",
                               "🔊 Music not running — skipping",
                               "⚠️ " + browser + " did not tell its playback state within 250 ms — counted as not playing",
                               "🔊 isPlayingMedia status: player=" + video + ", isPlaying=true",
                               "🔊 System now-playing active after Phase 1: true",
                               "⏸️ Paused system media via MPRIS: " + video,
                           }));
    settle();
    EXPECT_EQ(players->commands(), (Lines{"pause " + video})) << "the silent players are left alone";
}

TEST_F(MediaControllerTest, AnAnswerJustWithinTheBoundIsWaitedFor) {
    players->add(browser, PlaybackState::playing);
    players->takes = 124ms;  // the listing and the state: 248 ms together
    make();
    EXPECT_EQ(pause(), 248ms);
    EXPECT_TRUE(controller->didPauseSystemMedia());

    players->takes = 126ms;  // the state would come at 252 ms
    log.clear();
    controller->resumeIfNeeded();
    settle();
    EXPECT_EQ(pause(), 250ms);
    EXPECT_FALSE(controller->didPauseSystemMedia());
}

TEST_F(MediaControllerTest, PlayersThatCannotBeListedOrReadCountAsNotPlaying) {
    struct Case {
        const char* name;
        std::function<void(FakeMediaPlayers&)> setUp;
        Lines lines;
        Duration took;
    };
    const Case cases[] = {
        {"no session bus",
         [](FakeMediaPlayers& fake) { fake.listError = "the session bus cannot be reached: no address"; },
         {"⚠️ Media players could not be listed: the session bus cannot be reached: no address",
          "🔊 Spotify not running — skipping", "🔊 Music not running — skipping"},
         0ms},
        {"a bus that never lists", [](FakeMediaPlayers& fake) { fake.listSilent = true; },
         {"⚠️ Media players were not listed within 250 ms — counted as none playing",
          "🔊 Spotify not running — skipping", "🔊 Music not running — skipping"},
         250ms},
        {"a state that cannot be read",
         [](FakeMediaPlayers& fake) { fake.entries.at(spotify).stateError = "No such interface"; },
         {"⚠️ Could not read the playback state of Spotify: No such interface", "🔊 Spotify state: \"\"",
          "🔊 Music not running — skipping"},
         0ms},
    };
    for (const auto& item : cases) {
        freshPlayers();
        players->add(spotify, PlaybackState::playing, "com.spotify.client");
        item.setUp(*players);
        make();
        EXPECT_EQ(pause(), item.took) << item.name;
        Lines expected = item.lines;
        expected.push_back("🔊 isPlayingMedia status: player=none, isPlaying=false");
        expected.push_back("🔊 System now-playing active after Phase 1: false");
        EXPECT_EQ(log.lines(), expected) << item.name;
        settle();
        EXPECT_TRUE(players->commands().empty()) << item.name;
    }
}

TEST_F(MediaControllerTest, CommandsThatFailOrNeverAnswerAreLoggedAndTheResumeGoesOn) {
    players->add(spotify, PlaybackState::playing, "com.spotify.client");
    players->add(browser, PlaybackState::playing);
    players->entries.at(spotify).commandError = "not allowed";
    make();
    pause();
    settle();
    EXPECT_EQ(log.lines().back(), "⚠️ Could not pause Spotify: not allowed");
    EXPECT_TRUE(controller->pausedScriptableApps().count("com.spotify.client") > 0) << "remembered all the same";

    log.clear();
    players->entries.at(browser).silent = true;
    players->calls.clear();
    controller->resumeIfNeeded();
    loop.runUntilIdle();
    loop.advance(249ms);
    EXPECT_EQ(players->commands(), (Lines{"play " + browser})) << "the silent player holds the next command";
    loop.advance(1ms);
    loop.runUntilIdle();
    EXPECT_EQ(players->commands(), (Lines{"play " + browser, "play " + spotify})) << "up to the bound";
    EXPECT_EQ(log.lines(), (Lines{"▶️ Resumed system media via MPRIS: " + browser,
                                  "⚠️ Could not play " + browser + ": no answer within 250 ms",
                                  "⚠️ Could not play Spotify: not allowed", "▶️ Resumed Spotify via MPRIS"}));
}

TEST_F(MediaControllerTest, AResumeWithNothingPausedDoesNothing) {
    make();
    resume();
    players->add(video, PlaybackState::paused);
    pause();
    log.clear();
    players->calls.clear();
    resume();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(players->calls.empty());
}

TEST_F(MediaControllerTest, ASecondPauseForgetsWhatTheFirstPaused) {
    players->add(spotify, PlaybackState::playing, "com.spotify.client");
    players->add(browser, PlaybackState::playing);
    make();
    pause();
    settle();
    pause();  // both are paused now, by the first pause
    log.clear();
    players->calls.clear();
    resume();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(players->calls.empty());
}

TEST_F(MediaControllerTest, ThePlayersTheUserChangesDuringTheDictation) {
    players->add(spotify, PlaybackState::playing, "com.spotify.client");
    players->add(browser, PlaybackState::playing);
    players->add(video, PlaybackState::paused);
    make();
    pause();
    settle();
    // Meanwhile the user plays the browser again and starts the video player.
    players->entries.at(browser).state = PlaybackState::playing;
    players->entries.at(video).state = PlaybackState::playing;
    players->calls.clear();
    resume();
    EXPECT_EQ(players->commands(), (Lines{"play " + browser, "play " + spotify}))
        << "played, not toggled: the browser stays playing; the video player is not ours";
    EXPECT_EQ(state(browser), PlaybackState::playing);
    EXPECT_EQ(state(spotify), PlaybackState::playing);
    EXPECT_EQ(state(video), PlaybackState::playing);

    // A player the user paused during the dictation that we did not pause stays paused.
    pause();
    settle();
    players->entries.at(video).state = PlaybackState::paused;
    players->calls.clear();
    resume();
    EXPECT_EQ(std::count(players->calls.begin(), players->calls.end(), "play " + video), 0);
}

TEST_F(MediaControllerTest, ACancelledCallerStillEndsThePauseAndRemembersIt) {
    players->add(browser, PlaybackState::playing);
    players->takes = 100ms;
    make();
    auto handle = spawn(loop, controller->pauseIfPlaying());
    loop.advance(50ms);
    handle.cancel();
    loop.advance(150ms);
    loop.runUntilIdle();
    EXPECT_TRUE(handle.isDone());
    EXPECT_TRUE(controller->didPauseSystemMedia()) << "the players' answers still count";
    settle();
    EXPECT_EQ(state(browser), PlaybackState::paused);
}

TEST_F(MediaControllerTest, TheSystemMediaIsPlayedAgainOnlyWhileItsControllerLives) {
    players->add(spotify, PlaybackState::playing, "com.spotify.client");
    players->add(browser, PlaybackState::playing);
    make();
    pause();
    settle();
    players->takes = 10ms;
    players->calls.clear();
    controller->resumeIfNeeded();
    controller.reset();
    while (loop.runNextTimer()) {
    }
    loop.runUntilIdle();
    EXPECT_EQ(players->commands(), (Lines{"play " + spotify}))
        << "a known player is played again all the same; the system media needs its controller";
}

TEST_F(MediaControllerTest, TheStatusReadsBothPhasesWithoutPausingAnything) {
    players->add(spotify, PlaybackState::playing, "com.spotify.client");
    players->add(video, PlaybackState::paused);
    players->add(browser, PlaybackState::playing);
    make();
    std::optional<MediaController::Status> status;
    spawn(loop, [](std::shared_ptr<MediaController> media, std::optional<MediaController::Status>& out) -> Task<void> {
        out = co_await media->currentStatus();
    }(controller, status));
    loop.runUntilIdle();
    ASSERT_TRUE(status);
    ASSERT_EQ(status->players.size(), 2u);
    EXPECT_TRUE(status->players[0].running);
    EXPECT_EQ(status->players[0].state, "playing");
    EXPECT_FALSE(status->players[1].running);
    ASSERT_EQ(status->otherPlayers.size(), 2u);
    EXPECT_EQ(status->otherPlayers[0].name, browser);
    EXPECT_EQ(status->otherPlayers[1].state, "paused");
    EXPECT_TRUE(status->systemMediaPlaying);
    EXPECT_EQ(status->nowPlaying, browser);
    EXPECT_TRUE(players->commands().empty());
}

TEST_F(MediaControllerTest, TheResumePlaysTheSystemMediaFirstAndTheNextPauseWaitsForTheResumeToEnd) {
    players->add(spotify, PlaybackState::playing, "com.spotify.client");
    players->add(browser, PlaybackState::playing);
    make();
    pause();
    settle();
    players->takes = 100ms;
    players->calls.clear();
    controller->resumeIfNeeded();
    spawn(loop, controller->pauseIfPlaying());  // the hotkey again, right away
    loop.runUntilIdle();
    EXPECT_EQ(players->calls, (Lines{"play " + browser}));
    loop.advance(100ms);
    EXPECT_EQ(players->calls, (Lines{"play " + browser, "play " + spotify})) << "one command after the other";
    loop.advance(99ms);
    EXPECT_EQ(players->calls.size(), 2u) << "the new pause waits for the resume to end";
    loop.advance(1ms);
    loop.runUntilIdle();
    EXPECT_EQ(players->calls.back(), "list");
    loop.advance(200ms);
    loop.runUntilIdle();
    EXPECT_TRUE(controller->didPauseSystemMedia()) << "both were found playing again and paused";
    EXPECT_EQ(controller->pausedScriptableApps().size(), 1u);
}
