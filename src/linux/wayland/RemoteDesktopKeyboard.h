#pragma once

#include "platform/SyntheticKeyboard.h"

#include <filesystem>
#include <memory>
#include <string>

namespace parlune {

// The paste chord through the RemoteDesktop portal's keyboard (org.freedesktop.portal.RemoteDesktop:
// GNOME, KDE). A session is created, a keyboard selected and started once; the user agrees in the
// portal's dialog the first time, and the restore token the portal gives back is kept so that later
// starts need no dialog. Until the session runs, no chord can be typed (the text then waits on the
// clipboard). The bus is served by a GLib context on a thread of its own.
class RemoteDesktopKeyboard final : public ISyntheticKeyboard {
public:
    static constexpr const char* portalName = "org.freedesktop.portal.Desktop";
    static constexpr const char* portalPath = "/org/freedesktop/portal/desktop";

    // Starts the handshake; `busAddress` empty: the user's session bus. `tokenFile` keeps the
    // restore token between runs.
    static std::shared_ptr<RemoteDesktopKeyboard> open(std::string busAddress, std::filesystem::path tokenFile);
    // The token file in the user's state folder.
    static std::filesystem::path defaultTokenFile();
    ~RemoteDesktopKeyboard() override;
    RemoteDesktopKeyboard(const RemoteDesktopKeyboard&) = delete;
    RemoteDesktopKeyboard& operator=(const RemoteDesktopKeyboard&) = delete;

    enum class Stage { connecting, waitingForTheUser, running, refused, unavailable };
    Stage stage() const;

    bool modifiersHeld() override { return false; }
    // False unless the session runs; the key events are sent in order, without waiting for replies.
    bool sendPaste(PasteChord chord) override;

    struct Shared;

private:
    RemoteDesktopKeyboard() = default;
    std::shared_ptr<Shared> shared_;
};

}  // namespace parlune
