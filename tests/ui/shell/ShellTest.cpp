#include "ui/UiTest.h"
#include "ui/shell/ShellController.h"
#include "ui/shell/SingleInstance.h"
#include "ui/tray/TrayIcon.h"
#include "linux/hotkey/CompositorBindings.h"

#include "fakes/Process.h"
#include "fakes/SessionHarness.h"

#include <QThread>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace parlune;
using namespace parlune::testing;
using namespace std::chrono_literals;

namespace {

// A main window and a tray panel, as the application makes them.
struct Windows {
    Windows() {
        main = createWindow("MainWindow.qml", {{"appState", QVariant()}, {"shell", QVariant::fromValue<QObject*>(&shell)}});
        panel = createWindow("TrayPanel.qml", {{"appState", QVariant()}, {"shell", QVariant::fromValue<QObject*>(&shell)}});
        shell.setMainWindow(main.get());
    }
    ShellController shell;
    std::unique_ptr<QQuickWindow> main;
    std::unique_ptr<QQuickWindow> panel;
};

// A client of the instance socket that connects and then says nothing. Closed with the object.
class IdleClient {
public:
    explicit IdleClient(const QString& folder) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(folder + "/instance.socket");
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~IdleClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    IdleClient(const IdleClient&) = delete;
    IdleClient& operator=(const IdleClient&) = delete;
    bool connected() const { return connected_; }
    // True once the other end has closed the connection.
    bool closedByServer() const {
        char byte = 0;
        return ::recv(fd_, &byte, 1, MSG_DONTWAIT) == 0;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Forwards from another thread, as a second process would, turning the loop meanwhile.
bool forwardFromAnotherThread(const QString& folder, const QStringList& arguments) {
    bool delivered = false;
    std::unique_ptr<QThread> sender(QThread::create([&] { delivered = SingleInstance::forward(folder, arguments); }));
    sender->start();
    return waitUntil([&] { return sender->isFinished(); }) && delivered;
}

}  // namespace

TEST(ShellController, AReopenShowsTheClosedMainWindowAgain) {
    uiApplication();
    Windows windows;
    ASSERT_TRUE(windows.main && windows.panel);
    EXPECT_EQ(windows.main->title(), "") << "\"Open Settings...\" finds the main window by its empty title";
    windows.main->show();
    ASSERT_TRUE(waitUntil([&] { return windows.main->isExposed(); }));
    windows.main->close();
    ASSERT_FALSE(windows.main->isVisible());
    windows.shell.handleLaunchArguments({});
    EXPECT_TRUE(windows.main->isVisible());
}

TEST(ShellController, OpenedUrlsReachTheViewsAndOnlyParluneUrlsAreLogged) {
    uiApplication();
    fakes::CapturedLog log;
    Windows windows;
    QStringList delivered;
    QObject::connect(&windows.shell, &ShellController::urlOpened, [&](const QString& url) { delivered << url; });
    const auto windowsBefore = QGuiApplication::topLevelWindows().size();
    windows.shell.handleLaunchArguments({"parlune://auth/callback?code=abc", "https://example.org/"});
    EXPECT_TRUE(windows.main->isVisible()) << "the one main window is brought back";
    EXPECT_EQ(QGuiApplication::topLevelWindows().size(), windowsBefore) << "no second window";
    EXPECT_EQ(delivered, (QStringList{"parlune://auth/callback?code=abc", "https://example.org/"}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Deep link opened: parlune://auth/callback?code=<hidden>"}));
}

TEST(ShellController, OpenSettingsBringsTheMainWindowNotThePanelForward) {
    uiApplication();
    Windows windows;
    windows.panel->show();
    windows.shell.openSettings();
    EXPECT_TRUE(windows.main->isVisible());
    const auto list = windows.shell.windows();
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0]->title(), "") << "the main window comes first";
}

TEST(SingleInstance, ASecondClaimForwardsItsArgumentsToTheFirst) {
    uiApplication();
    TemporaryFolder folder;
    const QString path = QString::fromStdString(folder.path()) + "/parlune";
    bool held = true;
    auto first = SingleInstance::claim(path, held);
    ASSERT_TRUE(first);
    EXPECT_FALSE(held);
    ASSERT_TRUE(first->listen());
    auto second = SingleInstance::claim(path, held);
    EXPECT_FALSE(second);
    EXPECT_TRUE(held);

    std::vector<QStringList> received;
    QObject::connect(first.get(), &SingleInstance::argumentsReceived, [&](const QStringList& arguments) { received.push_back(arguments); });
    for (const QStringList& arguments : {QStringList{"parlune://auth/callback"}, QStringList{}}) {
        bool delivered = false;
        std::unique_ptr<QThread> sender(QThread::create([&] { delivered = SingleInstance::forward(path, arguments); }));
        sender->start();
        ASSERT_TRUE(waitUntil([&] { return sender->isFinished(); }));
        EXPECT_TRUE(delivered);
    }
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0], QStringList{"parlune://auth/callback"});
    EXPECT_EQ(received[1], QStringList{}) << "no arguments: a re-open";

    first.reset();
    auto again = SingleInstance::claim(path, held);
    EXPECT_TRUE(again) << "the lock goes with the process that held it";
}

TEST(SingleInstance, ForwardingGivesUpWhenNothingAnswers) {
    uiApplication();
    TemporaryFolder folder;
    EXPECT_FALSE(SingleInstance::forward(QString::fromStdString(folder.path()), {"parlune://x"}));
}

// An instance listening in a private folder, and the arguments it received.
struct ListeningInstance {
    ListeningInstance() {
        uiApplication();
        bool held = true;
        instance = SingleInstance::claim(path, held);
        if (!instance || !instance->listen()) return;
        QObject::connect(instance.get(), &SingleInstance::argumentsReceived,
                         [this](const QStringList& arguments) { received.push_back(arguments); });
    }
    bool listening() const { return instance != nullptr; }

    TemporaryFolder folder;
    const QString path = QString::fromStdString(folder.path()) + "/parlune";
    std::unique_ptr<SingleInstance> instance;
    std::vector<QStringList> received;
};

// Clients that connect and say nothing neither stay forever nor fill the server: they are dropped
// after the idle time, and past the cap the oldest go first; a real launch still gets through.
TEST(SingleInstance, IdleConnectionsTimeOutAndAreCapped) {
    ListeningInstance listening;
    ASSERT_TRUE(listening.listening());
    const QString& path = listening.path;
    auto& instance = listening.instance;
    auto& received = listening.received;

    std::vector<std::unique_ptr<IdleClient>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<IdleClient>(path));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    ASSERT_TRUE(waitUntil([&] { return instance->openConnections() == SingleInstance::maxConnections; }, 5s))
        << instance->openConnections();
    EXPECT_TRUE(waitUntil([&] { return idle.front()->closedByServer(); }, 1s)) << "the oldest go first";
    EXPECT_FALSE(idle.back()->closedByServer());
    EXPECT_TRUE(forwardFromAnotherThread(path, {"parlune://while-busy"}));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));

    EXPECT_TRUE(waitUntil([&] { return idle.back()->closedByServer(); },
                          std::chrono::milliseconds(SingleInstance::idleTimeoutMs) + 5s))
        << "an idle connection times out";
    EXPECT_TRUE(waitUntil([&] { return instance->openConnections() == 0; }, 2s));
}

// With no descriptor left, accepting fails for a while; the socket stays where it is and serves
// again once descriptors are free.
TEST(SingleInstance, RunningOutOfDescriptorsDoesNotGiveUpTheSocket) {
    ListeningInstance listening;
    ASSERT_TRUE(listening.listening());
    fakes::CapturedLog log;
    const QString& path = listening.path;
    auto& received = listening.received;

    // Queued clients, then every descriptor taken, then the loop turns: accepting fails.
    std::vector<std::unique_ptr<IdleClient>> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(std::make_unique<IdleClient>(path));
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    lowered.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> taken;
    const int base = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (int fd = base; fd >= 0; fd = ::fcntl(base, F_DUPFD_CLOEXEC, 0)) taken.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    waitUntil([] { return false; }, 600ms);
    for (const int fd : taken) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);

    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path + "/instance.socket").constData(), &info), 0) << "the socket is still there";
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_TRUE(forwardFromAnotherThread(path, {"parlune://after-exhaustion"}));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], QStringList{"parlune://after-exhaustion"});
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("⚠️ Cannot accept a connection on "); }),
              1);
}

// A runtime folder that others may write in is made private again.
TEST(SingleInstance, AnOpenRuntimeFolderIsMadePrivate) {
    uiApplication();
    TemporaryFolder folder;
    const QString path = QString::fromStdString(folder.path()) + "/parlune";
    const QByteArray encoded = QFile::encodeName(path);
    ASSERT_EQ(::mkdir(encoded.constData(), 0700), 0);
    ASSERT_EQ(::chmod(encoded.constData(), 0777), 0);
    fakes::CapturedLog log;
    bool held = true;
    auto instance = SingleInstance::claim(path, held);
    ASSERT_TRUE(instance);
    struct stat info {};
    ASSERT_EQ(::stat(encoded.constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"⚠️ " + path.toStdString() +
                                                    " was open to other users (mode 0777); made private (0700)"});
}

TEST(TrayIcon, ThePanelOpensNextToTheIconInsideTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    const QSize panel(250, 300);
    const struct {
        QRect icon;
        QRect expected;
    } cases[] = {
        {QRect(600, 0, 24, 24), QRect(486, 28, 250, 300)},     // tray at the top: below the icon
        {QRect(600, 776, 24, 24), QRect(486, 472, 250, 300)},  // at the bottom: above it
        {QRect(1260, 0, 20, 24), QRect(1030, 28, 250, 300)},   // at the right edge: kept on screen
        {QRect(), QRect(1022, 8, 250, 300)},                   // place unknown: top-right corner
    };
    for (const auto& c : cases) EXPECT_EQ(TrayIcon::placePanel(panel, c.icon, screen), c.expected) << c.icon.x();
}

// The compositor's key bindings hand the hotkey's edges over the same socket; they are no launch.
TEST(SingleInstance, HotkeyEdgesFromTheCompositorsBindingsAreNoLaunch) {
    ListeningInstance listening;
    ASSERT_TRUE(listening.listening());
    fakes::CapturedLog log;
    std::vector<bool> edges;
    QObject::connect(listening.instance.get(), &SingleInstance::hotkeyEdgeReceived,
                     [&](bool pressed) { edges.push_back(pressed); });
    for (const auto edge : {HotkeyEdge::press, HotkeyEdge::release}) {
        EdgeHandover outcome = EdgeHandover::failed;
        std::string line;
        std::unique_ptr<QThread> sender(QThread::create(
            [&] { outcome = handOverHotkeyEdge(listening.path.toStdString(), edge, 5s, line); }));
        sender->start();
        ASSERT_TRUE(waitUntil([&] { return sender->isFinished(); }));
        EXPECT_EQ(outcome, EdgeHandover::delivered) << line;
    }
    ASSERT_TRUE(waitUntil([&] { return edges.size() == 2; }));
    EXPECT_EQ(edges, (std::vector<bool>{true, false}));
    EXPECT_TRUE(listening.received.empty());
    EXPECT_TRUE(log.lines().empty());
}
