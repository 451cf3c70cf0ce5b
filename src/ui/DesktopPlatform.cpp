#include "ui/DesktopPlatform.h"

#include "core/cleanup/TextProcessor.h"
#include "linux/apps/X11Workspace.h"
#include "core/log/Log.h"
#include "linux/hotkey/LinuxKeyboard.h"
#include "linux/insertion/DesktopNotificationNotice.h"
#include "linux/insertion/InsertionDesktop.h"
#include "linux/http/CurlHttpClient.h"
#include "linux/platform/DeploymentConfigFile.h"
#include "linux/platform/SessionType.h"
#include "linux/media/LinuxMediaController.h"
#include "linux/platform/HeadlessPlatform.h"
#include "linux/speech/DesktopDictation.h"
#include "ui/indicator/SuggestionPanels.h"

#include <QImage>

namespace parlune {
namespace {

// The icon of the application in front, as the indicator shows it.
FrontmostIconLookup frontmostIconOf(std::shared_ptr<FrontmostApplicationSource> source) {
    return [source]() -> std::optional<QImage> {
        auto application = source->frontmostApplication();
        if (!application) return std::nullopt;
        if (!application->iconFile.empty()) {
            QImage image(QString::fromStdString(application->iconFile));
            if (!image.isNull()) return image;
        }
        if (application->windowIcon) {
            const auto& icon = *application->windowIcon;
            return QImage(reinterpret_cast<const uchar*>(icon.argb.data()), icon.width, icon.height,
                          QImage::Format_ARGB32)
                .copy();
        }
        return QImage();
    };
}

}  // namespace

// The command line's surroundings (the user's settings store and folders), with the desktop's own
// pieces in place. Each worker that has its real Linux implementation gets one line here; the
// others stay headless (nothing recorded or pasted).
DesktopPlatform makeDesktopPlatform(EventLoop& loop, QQmlEngine& engine) {
    DesktopPlatform desktop;
    auto workspace = X11Workspace::forCurrentUser();
    desktop.indicator = std::make_shared<StatusIndicatorController>(engine, frontmostIconOf(workspace));
    desktop.suggestionPanel = std::make_shared<SuggestionPanel>(engine);

    desktop.bundle = makeHeadlessPlatform(loop);
    desktop.bundle.statusIndicator = desktop.indicator;
    desktop.bundle.workspace = workspace;
    const auto keyboard = LinuxKeyboard::open(loop);
    desktop.bundle.keyboardMonitor = keyboard.makeMonitor(loop);
    desktop.keyboardEvents = keyboard.events;
    if (isWaylandSession()) log::line("Hotkey source: " + keyboard.choice.line);
    desktop.hotkeyEdge = [bindings = keyboard.bindings](HotkeyEdge edge) { return bindings && bindings->deliver(edge); };
    desktop.http = std::make_shared<CurlHttpClient>(loop);
    desktop.bundle.textProcessor = std::make_shared<TextProcessor>(desktop.http, loadDeploymentConfig());
    // One session-bus connection for the media players and the notifications, made now so that
    // the first press's media pause does not wait for it.
    desktop.sessionBus = std::make_shared<SessionBus>(loop);
    desktop.sessionBus->connectAhead();
    desktop.bundle.mediaController = makeLinuxMediaController(loop, desktop.sessionBus);
    // Reading and pasting into the focused field, correction tracking and dictionary proposals.
    InsertionDesktop::Options insertion;
    insertion.connection = keyboard.connection;
    insertion.frontmostApplications = workspace;
    insertion.suggestionPanels = std::make_shared<QtSuggestionPanels>(desktop.suggestionPanel);
    insertion.pasteByHandNotice = std::make_shared<DesktopNotificationNotice>(loop, desktop.sessionBus);
    auto insertionDesktop = InsertionDesktop::open(loop, insertion);
    // Under Wayland a native window in front is no X window: the focused accessible tells its application.
    if (insertionDesktop.wayland) workspace->setFocusedApplication(focusedApplicationOf(insertionDesktop.accessibility));
    insertionDesktop.install(desktop.bundle);
    desktop.bundle.transcriptionServer =
        std::make_shared<TranscriptionServer>(desktop.http, loadDeploymentConfig());
    desktop.bundle.dictationManager = makeDesktopDictationManager(loop, desktop.bundle.transcriptionServer);
    return desktop;
}

}  // namespace parlune
