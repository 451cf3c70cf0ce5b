#pragma once

#include "core/runtime/Task.h"

#include <optional>
#include <string>
#include <vector>

namespace parlune {

// A media player that can be asked and told to pause or play.
struct MediaPlayer {
    std::string id;        // what the calls below take; stable while the player runs
    std::string name;      // for people: "Spotify", "vlc"
    std::string bundleID;  // the application it belongs to when known ("com.spotify.client"), else empty
};

enum class PlaybackState { playing, paused, stopped, unknown };

// The players that run now, or why they could not be listed.
struct MediaPlayerList {
    std::vector<MediaPlayer> players;
    std::optional<std::string> error;
};

// A player's playback state, or why it could not be read.
struct MediaPlayerState {
    PlaybackState state = PlaybackState::unknown;
    std::optional<std::string> error;
};

// The media players of the desktop. Every call answers on the loop and never blocks it; a player
// that does not answer ends the call with an error after the implementation's own timeout, which
// may be long: callers that must not wait bound the wait themselves.
class MediaPlayers {
public:
    virtual ~MediaPlayers() = default;
    virtual Task<MediaPlayerList> players() = 0;
    virtual Task<MediaPlayerState> playbackState(std::string id) = 0;
    // None when the player took the command, else why not.
    virtual Task<std::optional<std::string>> pause(std::string id) = 0;
    virtual Task<std::optional<std::string>> play(std::string id) = 0;
};

}  // namespace parlune
