#pragma once

#include "core/runtime/EventLoop.h"
#include "core/session/Workers.h"
#include "platform/MediaPlayers.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace parlune {

// A music player known by name, looked at first: paused when it plays, played again afterwards.
struct ScriptableApp {
    std::string bundleID;
    std::string name;
};

// Silences playing media while the user dictates and restores it afterwards, in two phases: the
// known players are paused when they play, then the first other player that still plays is paused
// as the system's now-playing media. Only what this controller paused is played again.
//
// A pause lists the players and reads every player's state at once, and answers within
// answerBound on the loop's clock: a player that has not answered by then counts as not playing.
// The pause and play commands run in the background one after the other (each bounded the same
// way), in the order given, and a pause first waits for the commands started before it. Build one
// per application. Loop thread only.
class MediaController final : public IMediaController, public std::enable_shared_from_this<MediaController> {
public:
    struct Services {
        EventLoop* loop = nullptr;
        std::shared_ptr<MediaPlayers> players;
    };

    // What a pause would see of one player.
    struct PlayerStatus {
        std::string name;
        bool running = false;
        std::string state;  // lower case; empty when not running or unreadable
    };
    struct Status {
        std::vector<PlayerStatus> players;       // the known players, in the order of scriptableApps()
        std::vector<PlayerStatus> otherPlayers;  // every other running player, by id
        bool systemMediaPlaying = false;
        std::string nowPlaying;  // the name of the player phase 2 would pause, when one plays
    };

    // How long a pause waits for the players' answers, and each command for its answer.
    static constexpr std::chrono::milliseconds answerBound{250};

    static std::shared_ptr<MediaController> create(Services services);

    static const std::vector<ScriptableApp>& scriptableApps();

    Task<void> pauseIfPlaying() override;
    void resumeIfNeeded() override;

    // What the two phases would see now, without pausing anything.
    Task<Status> currentStatus();

    const std::set<std::string>& pausedScriptableApps() const { return pausedScriptableApps_; }
    bool didPauseSystemMedia() const { return didPauseSystemMedia_; }
    // Pause and play commands still running in the background, and calls to the players that are
    // still waiting for an answer nobody waits for any more (the players must not be dropped, nor
    // their loop ended, before this is 0).
    int backgroundWork() const { return backgroundWork_ + *callsInFlight_; }

    // One running player as a pause sees it.
    struct Seen {
        MediaPlayer player;
        PlaybackState state = PlaybackState::unknown;
        std::optional<std::string> problem;  // the log line saying why the state is unknown
    };

private:
    explicit MediaController(Services services);

    Task<std::vector<Seen>> look();
    enum class Command { pause, play };
    // Runs `command` on `player` in the background; `done`, when given, is logged once it answered.
    void inBackground(Command command, MediaPlayer player, std::string done = {}, bool needsController = false);
    static Task<void> runInOrder(std::weak_ptr<MediaController> weakSelf, AsyncEvent before, Task<void> work,
                                 AsyncEvent after);
    static Task<void> runCommand(std::weak_ptr<MediaController> weakSelf, std::shared_ptr<MediaPlayers> players,
                                 EventLoop* loop, std::shared_ptr<int> callsInFlight, Command command,
                                 MediaPlayer player, std::string done, bool needsController);

    Services services_;
    std::set<std::string> pausedScriptableApps_;
    std::map<std::string, MediaPlayer> pausedByName_;  // by bundle identifier
    bool didPauseSystemMedia_ = false;
    std::optional<MediaPlayer> pausedSystemPlayer_;
    int backgroundWork_ = 0;
    std::shared_ptr<int> callsInFlight_ = std::make_shared<int>(0);
    AsyncEvent settled_;  // resolved once the background work started so far has ended
};

}  // namespace parlune
