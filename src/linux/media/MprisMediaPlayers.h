#pragma once

#include "linux/media/SessionBus.h"
#include "platform/MediaPlayers.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace parlune {

// The media players of the desktop over MPRIS: every name on the session bus that starts with
// "org.mpris.MediaPlayer2." is a player (its id is that name), its state is the PlaybackStatus
// property of org.mpris.MediaPlayer2.Player, and pause and play are that interface's Pause and
// Play. Listing costs one ListNames, a state one Get.
class MprisMediaPlayers final : public MediaPlayers {
public:
    explicit MprisMediaPlayers(std::shared_ptr<SessionBus> bus) : bus_(std::move(bus)) {}

    Task<MediaPlayerList> players() override;
    Task<MediaPlayerState> playbackState(std::string id) override;
    Task<std::optional<std::string>> pause(std::string id) override;
    Task<std::optional<std::string>> play(std::string id) override;

    static constexpr std::string_view namePrefix = "org.mpris.MediaPlayer2.";
    // How long the bus waits for a player; callers bound their own waits more tightly.
    static constexpr std::chrono::milliseconds callTimeout{1000};

    // A player as listed under `busName`: the known players by their application, any other by the
    // part of its name after the prefix, without an ".instanceN" suffix.
    static MediaPlayer describe(const std::string& busName);

private:
    Task<std::optional<std::string>> control(std::string id, const char* method);
    std::shared_ptr<SessionBus> bus_;
};

}  // namespace parlune
