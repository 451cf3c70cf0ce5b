#include "ui/DesktopApplication.h"

#include "core/log/Log.h"
#include "linux/account/AccountServices.h"
#include "linux/platform/Allocator.h"
#include "linux/platform/DeploymentConfigFile.h"
#include "ui/DesktopMain.h"
#include "ui/update/FeedAddress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QFontDatabase>
#include <QQmlComponent>
#include <QQmlEngineExtensionPlugin>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

// The views' module is linked in statically; its C++ items register with it.
Q_IMPORT_QML_PLUGIN(ParlunePlugin)

namespace parlune {
namespace {

constexpr auto uiFontFile = "/usr/share/fonts/opentype/inter/Inter-Medium.otf";
constexpr auto uiFontFamily = "Inter";

}  // namespace

void DesktopApplication::loadFonts() {
    if (QFontDatabase::addApplicationFont(QString::fromLatin1(uiFontFile)) < 0 &&
        !QFontDatabase::families().contains(QString::fromLatin1(uiFontFamily))) {
        log::line(std::string("⚠️ Font ") + uiFontFile + " not found; the views use the default sans-serif face");
    }
    QFont font(QString::fromLatin1(uiFontFamily));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(13);
    QGuiApplication::setFont(font);
}

void DesktopApplication::chooseRenderer() {
    // The windows are small and mostly still, so Qt Quick's software renderer draws them as well as
    // OpenGL does, without a GL driver in the process: on a desktop without a GPU driver, Mesa's
    // llvmpipe alone keeps some 80 MB resident. QT_QUICK_BACKEND=opengl (or rhi) chooses otherwise.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

DesktopApplication::DesktopApplication(std::unique_ptr<SingleInstance> instance)
    : platform_(makeDesktopPlatform(loop_, engine_)), instance_(std::move(instance)) {
    engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Accounts need a backend; without one the onboarding starts after the sign-in page.
    if (const DeploymentConfig deployment = loadDeploymentConfig();
        !deployment.backendURL.empty() && !deployment.backendPublishableKey.empty()) {
        backend_ = SupabaseManager::shared().install(
            [this, deployment] { return makeSupabaseClient(deployment, makeBackendServices(loop_)); });
    }
    // The models as the Speech models page knows them (the deployment's catalogue once it has
    // loaded); until that page exists, the built-in catalogue.
    platform_.bundle.installedSpeechModel = [this](const std::string& name) {
        if (speechModels_) return speechModels_->store().installedLayout(name);
        return ModelStore(ModelStore::defaultRoot(), ModelCatalog::builtIn()).installedLayout(name);
    };
    appState_ = AppState::create(platform_.bundle);
    model_ = std::make_unique<AppStateModel>(appState_, ViewWorkers::of(platform_.bundle, platform_.keyboardEvents));
    memoryRelease_ = std::make_unique<QuietMemoryRelease>(loop_, appState_->isRecording(), releaseFreedMemory);
    // The recogniser loads its model on a worker; what the load freed goes back once it is ready.
    auto& dictation = *platform_.bundle.dictationManager;
    if (dictation.authorizationStatus() != SpeechAuthorizationStatus::notDetermined) {
        memoryRelease_->releaseSoon();
    } else {
        speechLoaded_ = dictation.observeAuthorizationStatus([this](SpeechAuthorizationStatus status) {
            if (status == SpeechAuthorizationStatus::notDetermined) return;
            loop_.post([this] {
                memoryRelease_->releaseSoon();
                speechLoaded_ = {};
            });
        });
    }
    speechModels_ = std::make_unique<SpeechModelsModel>(loop_, appState_, platform_.http,
                                                        loadDeploymentConfig());
    model_->setSpeechModels(speechModels_.get());
    updater_ = std::make_unique<UpdaterController>(loop_, *platform_.bundle.store, updateFeedAddress(),
                                                   QStringLiteral(PARLUNE_VERSION));
    updater_->setDialogEngine(&engine_);

    mainWindow_ = createWindow(QStringLiteral("MainWindow.qml"));
    trayPanel_ = createWindow(QStringLiteral("TrayPanel.qml"));
    if (mainWindow_) {
        shell_.setMainWindow(mainWindow_.get());
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            mainWindow_->setPosition(area.center() - QPoint(mainWindow_->width() / 2, mainWindow_->height() / 2));
        }
        if (qEnvironmentVariableIsSet("PARLUNE_REPORT_FIRST_FRAME")) {
            QObject::connect(mainWindow_.get(), &QQuickWindow::frameSwapped, mainWindow_.get(), [] {
                static bool reported = false;
                if (!reported) std::fputs("first frame\n", stderr);
                reported = true;
            }, Qt::DirectConnection);
        }
        // Once the window is on screen, the recording indicator is drawn once out of sight, so
        // that the first press does not wait for its first drawing; start-up is then over.
        QObject::connect(
            mainWindow_.get(), &QQuickWindow::frameSwapped, &shell_,
            [this] {
                platform_.indicator->panel().warmUp();
                if (qEnvironmentVariableIsSet("PARLUNE_REPORT_SPEECH_READY")) reportSpeechReadiness();
            },
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        mainWindow_->show();
    }
    tray_ = std::make_unique<TrayIcon>(*model_, trayPanel_.get());

    QObject::connect(&shell_, &ShellController::checkForUpdatesRequested, &shell_, [this] { updater_->checkForUpdates(); });
    if (instance_ && instance_->listen()) {
        QObject::connect(instance_.get(), &SingleInstance::argumentsReceived, &shell_,
                         [this](const QStringList& arguments) { shell_.handleLaunchArguments(arguments); });
        QObject::connect(instance_.get(), &SingleInstance::hotkeyEdgeReceived, &shell_, [this](bool pressed) {
            if (!platform_.hotkeyEdge || !platform_.hotkeyEdge(pressed ? HotkeyEdge::press : HotkeyEdge::release)) {
                log::line("⚠️ A hotkey edge came from the compositor's key bindings, but the hotkey is watched another way");
            }
        });
    }
    updater_->startUpdater();
}

DesktopApplication::~DesktopApplication() {
    // A media call still on its way (a player that never answers) keeps the connection alive past
    // this object; closed now, its thread posts nothing to the loop that goes with it.
    platform_.sessionBus->close();
    tray_.reset();
    trayPanel_.reset();
    mainWindow_.reset();
    model_->setSpeechModels(nullptr);
    speechModels_.reset();
}

// For tests and benchmarks that drive the application from outside: one line on standard error
// once start-up is over and the recogniser has answered (a hotkey press before that would find it
// still loading, or wait for the start-up drawing).
void DesktopApplication::reportSpeechReadiness() {
    auto& manager = *platform_.bundle.dictationManager;
    auto report = [](SpeechAuthorizationStatus status) {
        if (status == SpeechAuthorizationStatus::notDetermined) return false;
        std::fputs(status == SpeechAuthorizationStatus::authorized ? "speech ready\n" : "speech unavailable\n", stderr);
        return true;
    };
    if (report(manager.authorizationStatus())) return;
    speechReadiness_ = manager.observeAuthorizationStatus([this, report](SpeechAuthorizationStatus status) {
        if (report(status)) loop_.post([this] { speechReadiness_.reset(); });
    });
}

std::unique_ptr<QQuickWindow> DesktopApplication::createWindow(const QString& file) {
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/qt/qml/Parlune/") + file));
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("appState"), QVariant::fromValue<QObject*>(model_.get())},
         {QStringLiteral("shell"), QVariant::fromValue<QObject*>(&shell_)}});
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (window == nullptr) {
        delete object;
        log::line("❌ " + file.toStdString() + " could not be created: " + component.errorString().toStdString());
    }
    return std::unique_ptr<QQuickWindow>(window);
}

static void keepWindowsOnXWayland() {
    // Under Wayland our windows could neither place themselves (the indicator at the top of the
    // screen) nor refuse the focus: where XWayland runs, they stay X11 windows. A choice the user
    // made through QT_QPA_PLATFORM stands.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((platform == nullptr || *platform == '\0') && display != nullptr && *display != '\0' && wayland != nullptr &&
        *wayland != '\0') {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
}

int runDesktopApplication(int argc, char** argv, const std::vector<std::string>& arguments) {
    QStringList forwarded;
    for (const auto& argument : arguments) forwarded << QString::fromStdString(argument);

    bool heldByAnother = false;
    const QString folder = SingleInstance::defaultFolder();
    auto instance = SingleInstance::claim(folder, heldByAnother);
    if (heldByAnother) {
        QCoreApplication forwarding(argc, argv);
        return SingleInstance::forward(folder, forwarded) ? 0 : 1;
    }

    keepWindowsOnXWayland();
    // Before the toolkit, the recogniser and the sound server's client start their threads.
    configureAllocator();
    DesktopApplication::chooseRenderer();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("parlune"));
    QApplication::setApplicationDisplayName(QStringLiteral("Parlune"));
    QApplication::setApplicationVersion(QStringLiteral(PARLUNE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("parlune"));
    // Closing the window leaves the application running in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    DesktopApplication::loadFonts();

    DesktopApplication desktop(std::move(instance));
    if (desktop.mainWindow() == nullptr) return 1;
    if (!forwarded.isEmpty()) {
        desktop.loop().post([&desktop, forwarded] { desktop.shell().handleLaunchArguments(forwarded); });
    }
    return QApplication::exec();
}

}  // namespace parlune
