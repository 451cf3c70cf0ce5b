#pragma once

#include "core/session/PlatformBundle.h"
#include "platform/KeyboardEvents.h"

#include <memory>

namespace parlune {

// The workers the view models ask directly, beside AppState: the permissions they show and
// request, the transcription server they probe, the installed applications they list, and the
// keyboard of the hotkey recorder. Handed in by whoever makes the models.
struct ViewWorkers {
    EventLoop* loop = nullptr;
    std::shared_ptr<IDictationManager> dictationManager;
    std::shared_ptr<IKeyboardMonitor> keyboardMonitor;
    std::shared_ptr<TranscriptionServer> transcriptionServer;
    std::shared_ptr<ApplicationScanner> applicationScanner;
    // The keyboard the hotkey recorder listens to (none: focused keys only).
    std::shared_ptr<KeyboardEvents> recorderEvents;

    // The ones of the bundle AppState was made from.
    static ViewWorkers of(const PlatformBundle& bundle, std::shared_ptr<KeyboardEvents> recorderEvents = {}) {
        return {bundle.loop, bundle.dictationManager, bundle.keyboardMonitor, bundle.transcriptionServer,
                bundle.applicationScanner, std::move(recorderEvents)};
    }
};

}  // namespace parlune
