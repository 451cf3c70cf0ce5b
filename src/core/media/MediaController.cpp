#include "core/media/MediaController.h"

#include "core/log/Log.h"

#include <algorithm>

namespace parlune {
namespace {

const std::string boundText = std::to_string(MediaController::answerBound.count()) + " ms";

// Counts itself in `inFlight` while it runs.
template <class T>
Task<void> deliverTo(Task<T> work, Completion<std::optional<T>> answer, std::shared_ptr<int> inFlight) {
    ++*inFlight;
    answer.resolve(co_await std::move(work));
    --*inFlight;
}

// The answer of `work`, or none when it has not come within `bound`. The work goes on in a task
// of its own (counted in `inFlight`), so neither a silent player nor a cancelled caller keeps the
// other waiting.
template <class T>
Task<std::optional<T>> within(EventLoop& loop, Task<T> work, Duration bound, std::shared_ptr<int> inFlight) {
    Completion<std::optional<T>> answer;
    spawn(loop, deliverTo<T>(std::move(work), answer, std::move(inFlight)));
    const TimerHandle timer = loop.postAfter(bound, [answer]() mutable { answer.resolve(std::nullopt); });
    std::optional<T> result = co_await answer;
    timer.cancel();
    co_return result;
}

// The states of several players, read at once; the ones still missing when `done` resolves did not
// answer in time.
struct Reads {
    std::vector<std::optional<MediaPlayerState>> states;
    std::size_t pending = 0;
    AsyncEvent done;
};

Task<void> readOne(std::shared_ptr<MediaPlayers> players, std::string id, std::shared_ptr<Reads> reads,
                   std::size_t index, std::shared_ptr<int> inFlight) {
    ++*inFlight;
    MediaPlayerState state = co_await players->playbackState(std::move(id));
    --*inFlight;
    reads->states[index] = std::move(state);
    if (--reads->pending == 0) reads->done.resolve(Done{});
}

std::string stateText(PlaybackState state) {
    switch (state) {
        case PlaybackState::playing: return "playing";
        case PlaybackState::paused: return "paused";
        case PlaybackState::stopped: return "stopped";
        case PlaybackState::unknown: break;
    }
    return "";
}

const MediaController::Seen* findApp(const std::vector<MediaController::Seen>& seen, const std::string& bundleID) {
    for (const auto& entry : seen) {
        if (entry.player.bundleID == bundleID) return &entry;
    }
    return nullptr;
}

}  // namespace

const std::vector<ScriptableApp>& MediaController::scriptableApps() {
    static const std::vector<ScriptableApp> apps = {
        {"com.spotify.client", "Spotify"},
        {"com.apple.Music", "Music"},
    };
    return apps;
}

std::shared_ptr<MediaController> MediaController::create(Services services) {
    return std::shared_ptr<MediaController>(new MediaController(std::move(services)));
}

MediaController::MediaController(Services services) : services_(std::move(services)) { settled_.resolve(Done{}); }

Task<std::vector<MediaController::Seen>> MediaController::look() {
    EventLoop& loop = *services_.loop;
    const TimePoint deadline = loop.now() + answerBound;
    std::vector<Seen> seen;

    const std::optional<MediaPlayerList> listed =
        co_await within(loop, services_.players->players(), answerBound, callsInFlight_);
    if (!listed) {
        log::line("⚠️ Media players were not listed within " + boundText + " — counted as none playing");
        co_return seen;
    }
    if (listed->error) {
        log::line("⚠️ Media players could not be listed: " + *listed->error);
        co_return seen;
    }
    for (const MediaPlayer& player : listed->players) seen.push_back(Seen{player, PlaybackState::unknown, {}});
    std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.player.id < b.player.id; });
    if (seen.empty()) co_return seen;

    auto reads = std::make_shared<Reads>();
    reads->states.resize(seen.size());
    reads->pending = seen.size();
    for (std::size_t index = 0; index < seen.size(); ++index) {
        spawn(loop, readOne(services_.players, seen[index].player.id, reads, index, callsInFlight_));
    }
    const TimerHandle timer =
        loop.postAfter(std::max(Duration::zero(), deadline - loop.now()), [reads] { reads->done.resolve(Done{}); });
    AsyncEvent done = reads->done;
    co_await done;
    timer.cancel();

    for (std::size_t index = 0; index < seen.size(); ++index) {
        Seen& entry = seen[index];
        const std::optional<MediaPlayerState>& read = reads->states[index];
        if (!read) {
            entry.problem = "⚠️ " + entry.player.name + " did not tell its playback state within " + boundText +
                            " — counted as not playing";
        } else if (read->error) {
            entry.problem = "⚠️ Could not read the playback state of " + entry.player.name + ": " + *read->error;
        } else {
            entry.state = read->state;
        }
    }
    co_return seen;
}

Task<void> MediaController::pauseIfPlaying() {
    // What the last resume started (playing players again) must be done before players are looked
    // at again, or a player about to be played would be taken for one the user paused.
    AsyncEvent settled = settled_;
    co_await settled;

    pausedScriptableApps_.clear();
    pausedByName_.clear();
    didPauseSystemMedia_ = false;
    pausedSystemPlayer_.reset();

    const std::vector<Seen> seen = co_await look();

    for (const ScriptableApp& app : scriptableApps()) {
        const Seen* entry = findApp(seen, app.bundleID);
        if (entry == nullptr) {
            log::line("🔊 " + app.name + " not running — skipping");
            continue;
        }
        if (entry->problem) log::line(*entry->problem);
        log::line("🔊 " + app.name + " state: \"" + stateText(entry->state) + "\"");
        if (entry->state == PlaybackState::playing) {
            inBackground(Command::pause, entry->player);
            pausedScriptableApps_.insert(app.bundleID);
            pausedByName_[app.bundleID] = entry->player;
            log::line("⏸️ Paused " + app.name + " via MPRIS");
        }
    }

    // Phase 2: the first other player that plays. The players paused above are left out by their
    // id, so one that is slow to report its new state is not taken for playing media.
    const Seen* nowPlaying = nullptr;
    for (const Seen& entry : seen) {
        const bool known = std::any_of(scriptableApps().begin(), scriptableApps().end(),
                                       [&](const ScriptableApp& app) { return app.bundleID == entry.player.bundleID; });
        if (entry.problem && !known) log::line(*entry.problem);
        const bool pausedAbove = std::any_of(pausedByName_.begin(), pausedByName_.end(),
                                             [&](const auto& paused) { return paused.second.id == entry.player.id; });
        if (nowPlaying == nullptr && !pausedAbove && entry.state == PlaybackState::playing) nowPlaying = &entry;
    }
    const bool playing = nowPlaying != nullptr;
    log::line("🔊 isPlayingMedia status: player=" + (playing ? nowPlaying->player.name : std::string("none")) +
              ", isPlaying=" + (playing ? "true" : "false"));
    log::line(std::string("🔊 System now-playing active after Phase 1: ") + (playing ? "true" : "false"));
    if (playing) {
        inBackground(Command::pause, nowPlaying->player);
        didPauseSystemMedia_ = true;
        pausedSystemPlayer_ = nowPlaying->player;
        log::line("⏸️ Paused system media via MPRIS: " + nowPlaying->player.name);
    }
}

void MediaController::resumeIfNeeded() {
    if (didPauseSystemMedia_) {
        // Played before the known players, as it was paused after them.
        if (pausedSystemPlayer_) {
            log::line("▶️ Resumed system media via MPRIS: " + pausedSystemPlayer_->name);
            inBackground(Command::play, *pausedSystemPlayer_, {}, true);
        }
        didPauseSystemMedia_ = false;
        pausedSystemPlayer_.reset();
    }
    for (const ScriptableApp& app : scriptableApps()) {
        const auto found = pausedByName_.find(app.bundleID);
        if (found == pausedByName_.end()) continue;
        inBackground(Command::play, found->second, "▶️ Resumed " + app.name + " via MPRIS");
    }
    pausedScriptableApps_.clear();
    pausedByName_.clear();
}

Task<MediaController::Status> MediaController::currentStatus() {
    const std::vector<Seen> seen = co_await look();
    Status status;
    for (const ScriptableApp& app : scriptableApps()) {
        PlayerStatus player;
        player.name = app.name;
        if (const Seen* entry = findApp(seen, app.bundleID)) {
            if (entry->problem) log::line(*entry->problem);
            player.running = true;
            player.state = stateText(entry->state);
        }
        status.players.push_back(std::move(player));
    }
    for (const Seen& entry : seen) {
        const bool known = std::any_of(scriptableApps().begin(), scriptableApps().end(),
                                       [&](const ScriptableApp& app) { return app.bundleID == entry.player.bundleID; });
        if (known) continue;
        if (entry.problem) log::line(*entry.problem);
        status.otherPlayers.push_back(PlayerStatus{entry.player.name, true, stateText(entry.state)});
        if (!status.systemMediaPlaying && entry.state == PlaybackState::playing) {
            status.systemMediaPlaying = true;
            status.nowPlaying = entry.player.name;
        }
    }
    co_return status;
}

void MediaController::inBackground(Command command, MediaPlayer player, std::string done, bool needsController) {
    AsyncEvent before = settled_;
    AsyncEvent after;
    settled_ = after;
    ++backgroundWork_;
    spawn(*services_.loop,
          runInOrder(weak_from_this(), std::move(before),
                     runCommand(weak_from_this(), services_.players, services_.loop, callsInFlight_, command,
                                std::move(player), std::move(done), needsController),
                     std::move(after)));
}

Task<void> MediaController::runInOrder(std::weak_ptr<MediaController> weakSelf, AsyncEvent before, Task<void> work,
                                       AsyncEvent after) {
    co_await before;
    co_await std::move(work);
    after.resolve(Done{});
    if (auto self = weakSelf.lock()) --self->backgroundWork_;
}

Task<void> MediaController::runCommand(std::weak_ptr<MediaController> weakSelf, std::shared_ptr<MediaPlayers> players,
                                       EventLoop* loop, std::shared_ptr<int> callsInFlight, Command command,
                                       MediaPlayer player, std::string done, bool needsController) {
    // The system media is played again only while its controller lives; a known player is played
    // again even when the controller is gone meanwhile.
    if (needsController && weakSelf.expired()) co_return;
    const bool pausing = command == Command::pause;
    auto work = pausing ? players->pause(player.id) : players->play(player.id);
    const std::optional<std::optional<std::string>> answer =
        co_await within(*loop, std::move(work), answerBound, std::move(callsInFlight));
    const std::string verb = pausing ? "pause " : "play ";
    if (!answer) {
        log::line("⚠️ Could not " + verb + player.name + ": no answer within " + boundText);
    } else if (*answer) {
        log::line("⚠️ Could not " + verb + player.name + ": " + **answer);
    }
    if (!done.empty()) log::line(done);
}

}  // namespace parlune
