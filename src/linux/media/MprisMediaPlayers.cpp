#include "linux/media/MprisMediaPlayers.h"

#include <algorithm>

namespace parlune {
namespace {

constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";

// The players known by their application, and the name each owns on the session bus.
struct KnownPlayer {
    std::string_view busName;
    std::string_view bundleID;
    std::string_view name;
};
constexpr KnownPlayer knownPlayers[] = {
    {"org.mpris.MediaPlayer2.spotify", "com.spotify.client", "Spotify"},
};

SessionBus::Call playerCall(const std::string& busName, const char* interface, const char* method,
                            GVariant* parameters, const char* replyType) {
    SessionBus::Call call;
    call.destination = busName;
    call.objectPath = objectPath;
    call.interface = interface;
    call.method = method;
    call.parameters = parameters;
    call.replyType = replyType;
    call.timeout = MprisMediaPlayers::callTimeout;
    return call;
}

bool isPlayerName(std::string_view name) {
    return name.starts_with(MprisMediaPlayers::namePrefix) && name.size() > MprisMediaPlayers::namePrefix.size();
}

}  // namespace

MediaPlayer MprisMediaPlayers::describe(const std::string& busName) {
    for (const KnownPlayer& known : knownPlayers) {
        if (known.busName == busName) return MediaPlayer{busName, std::string(known.name), std::string(known.bundleID)};
    }
    std::string name = busName.substr(std::min(busName.size(), namePrefix.size()));
    // Players that may run more than once add ".instance" and their process id.
    if (const auto instance = name.find(".instance"); instance != std::string::npos && instance > 0) {
        name.erase(instance);
    }
    return MediaPlayer{busName, name, {}};
}

Task<MediaPlayerList> MprisMediaPlayers::players() {
    SessionBus::Call call;
    call.destination = "org.freedesktop.DBus";
    call.objectPath = "/org/freedesktop/DBus";
    call.interface = "org.freedesktop.DBus";
    call.method = "ListNames";
    call.replyType = "(as)";
    call.timeout = callTimeout;
    const SessionBus::Reply reply = co_await bus_->call(std::move(call));
    MediaPlayerList list;
    if (!reply.ok()) {
        list.error = reply.error;
        co_return list;
    }
    GVariantIter* names = nullptr;
    g_variant_get(reply.body.get(), "(as)", &names);
    const gchar* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name)) {
        if (isPlayerName(name)) list.players.push_back(describe(name));
    }
    g_variant_iter_free(names);
    co_return list;
}

Task<MediaPlayerState> MprisMediaPlayers::playbackState(std::string id) {
    const SessionBus::Reply reply = co_await bus_->call(
        playerCall(id, "org.freedesktop.DBus.Properties", "Get",
                   g_variant_new("(ss)", playerInterface, "PlaybackStatus"), "(v)"));
    MediaPlayerState result;
    if (!reply.ok()) {
        result.error = reply.error;
        co_return result;
    }
    GVariant* value = nullptr;
    g_variant_get(reply.body.get(), "(v)", &value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        const std::string_view status = g_variant_get_string(value, nullptr);
        if (status == "Playing") {
            result.state = PlaybackState::playing;
        } else if (status == "Paused") {
            result.state = PlaybackState::paused;
        } else if (status == "Stopped") {
            result.state = PlaybackState::stopped;
        } else {
            result.error = "PlaybackStatus is \"" + std::string(status) + "\", not Playing, Paused or Stopped";
        }
    } else {
        result.error = std::string("PlaybackStatus is of type ") + g_variant_get_type_string(value) + ", not text";
    }
    g_variant_unref(value);
    co_return result;
}

Task<std::optional<std::string>> MprisMediaPlayers::pause(std::string id) { return control(std::move(id), "Pause"); }

Task<std::optional<std::string>> MprisMediaPlayers::play(std::string id) { return control(std::move(id), "Play"); }

Task<std::optional<std::string>> MprisMediaPlayers::control(std::string id, const char* method) {
    const SessionBus::Reply reply = co_await bus_->call(playerCall(id, playerInterface, method, nullptr, "()"));
    if (reply.ok()) co_return std::nullopt;
    co_return reply.error;
}

}  // namespace parlune
