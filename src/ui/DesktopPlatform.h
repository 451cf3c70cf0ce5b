#pragma once

#include "core/session/PlatformBundle.h"
#include "linux/media/SessionBus.h"
#include "platform/HttpClient.h"
#include "platform/KeyboardEvents.h"
#include "ui/indicator/StatusIndicatorController.h"
#include "ui/indicator/SuggestionPanel.h"

#include <functional>
#include <memory>

class QQmlEngine;

namespace parlune {

// AppState's surroundings in the desktop application, and the panels it shows.
struct DesktopPlatform {
    PlatformBundle bundle;
    std::shared_ptr<StatusIndicatorController> indicator;
    std::shared_ptr<SuggestionPanel> suggestionPanel;
    // The keyboard's events, for the hotkey recorder of the pages.
    std::shared_ptr<KeyboardEvents> keyboardEvents;
    // Hands an edge from the compositor's key bindings to the hotkey watch; false when the hotkey is
    // watched another way.
    std::function<bool(HotkeyEdge)> hotkeyEdge;
    // One HTTP client (one worker thread) for the language model, the transcription server and the
    // model downloads.
    std::shared_ptr<HttpClient> http;
    // The session-bus connection of the media players and the notifications; closed when the
    // application ends, while its loop still runs.
    std::shared_ptr<SessionBus> sessionBus;
};

DesktopPlatform makeDesktopPlatform(EventLoop& loop, QQmlEngine& engine);

}  // namespace parlune
