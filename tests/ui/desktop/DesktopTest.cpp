// The real application and the effects the offscreen platform cannot draw, on a private Xvfb
// display with openbox.

#include "ui/UiTest.h"
#include "ui/indicator/StatusIndicatorController.h"

#include "fakes/Process.h"

#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>
#include <thread>

using namespace parlune;
using namespace parlune::testing;
using namespace std::chrono_literals;

namespace {

// Private home, configuration, data and runtime folders for the application processes.
struct PrivateSession {
    PrivateSession() {
        enterPrivateHome(home.path());
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    TemporaryFolder home;
};

bool waitForText(const std::string& file, const std::string& text, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (readFile(file).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace

TEST(DesktopApplication, ASecondLaunchHandsItsUrlToTheRunningInstanceAndExits) {
    XvfbDisplay display;
    ASSERT_TRUE(display.ok());
    PrivateSession session;
    ::setenv("PARLUNE_REPORT_FIRST_FRAME", "1", 1);
    const std::string output = session.home.path() + "/first.log";
    BackgroundProcess first({PARLUNE_BINARY}, {}, -1, output);
    ASSERT_TRUE(waitForText(output, "first frame", 30s)) << readFile(output);

    const auto second = runProcess({PARLUNE_BINARY, "parlune://auth/callback?code=42"}, {}, 20s);
    EXPECT_EQ(second.exitCode, 0) << second.standardOutput << second.standardError;
    EXPECT_TRUE(waitForText(output, "Deep link opened: parlune://auth/callback?code=<hidden>\n", 10s)) << readFile(output);

    const auto reopen = runProcess({PARLUNE_BINARY}, {}, 20s);
    EXPECT_EQ(reopen.exitCode, 0) << "a plain second launch is a re-open";
    EXPECT_TRUE(first.running());
    EXPECT_EQ(readFile(output).find("Deep link opened: parlune://auth/callback?code=<hidden>\nDeep link opened"), std::string::npos);
}

// Runs the test named `inner` in a child of this binary that draws on the private display, so the
// QApplication there is gone before the display is. Returns what the child wrote.
std::string runOnDisplay(const std::string& inner) {
    XvfbDisplay display;
    if (!display.ok()) {
        ADD_FAILURE() << "no private display";
        return {};
    }
    const auto result = runProcess({"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=" + inner},
                                   {{"PARLUNE_TEST_DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}}, 60s);
    EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
    EXPECT_NE(result.standardOutput.find("[  PASSED  ] 1 test"), std::string::npos) << result.standardOutput;
    return result.standardOutput;
}

TEST(IndicatorOnDisplay, GlowBreathesAndTheFocusStaysWhereItWas) { runOnDisplay("IndicatorOnDisplayInner.DISABLED_Run"); }

namespace {

// A shown window that has the keyboard focus, as the field the user dictates into would; none when
// it never got the focus.
std::unique_ptr<QQuickWindow> focusedWindow() {
    uiApplication();
    auto window = createWindow("UpdateDialog.qml", {});
    if (!window) return nullptr;
    window->show();
    window->requestActivate();
    if (!waitUntil([&] { return window->isActive(); })) return nullptr;
    return window;
}

}  // namespace

// Disabled on its own: IndicatorOnDisplay runs it in a child process.
TEST(IndicatorOnDisplayInner, DISABLED_Run) {
    ASSERT_TRUE(qEnvironmentVariableIsSet("PARLUNE_TEST_DISPLAY"));
    const auto focused = focusedWindow();
    ASSERT_TRUE(focused) << "a window of the test has the keyboard focus";

    StatusIndicatorController controller(uiEngine(), [] { return std::optional<QImage>(); });
    controller.show();
    QQuickWindow* window = controller.panel().window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->isExposed() && window->property("progress").toDouble() >= 1.0; }));
    pump(300ms);
    EXPECT_TRUE(focused->isActive()) << "the panel never takes the focus";
    EXPECT_FALSE(window->isActive());
    EXPECT_EQ(window->y(), 0);

    auto* dots = findItem(window, "dots");
    dots->setProperty("breathing", false);
    const QPointF centre = sceneRect(dots).center();
    std::map<int, QColor> glow;
    for (double breath : {0.7, 1.3}) {
        dots->setProperty("breathScale", breath);
        const QImage image = grab(window);
        const int tenth = static_cast<int>(breath * 10);
        saveScreenshot(image, "xvfb-indicator-breath-" + std::to_string(tenth));
        saveScreenshot(image.copy(sceneRect(dots).adjusted(-4, -4, 4, 4).toRect()).scaled(224, 224), "xvfb-mark-breath-" + std::to_string(tenth));
        // Between the middle dot and its right neighbour, 3 points from the centre.
        glow[tenth] = colorAt(image, centre + QPointF(3, 0));
    }
    EXPECT_GT(glow[13].red(), 180) << "the swollen glow is added onto the dark frame";
    EXPECT_GT(glow[13].red() - glow[7].red(), 40) << "the glow reaches further at 1.3 than at 0.7";
    EXPECT_LT(glow[13].blue(), 90) << "orange, not white";
}

TEST(IndicatorOnDisplay, LaterPressesShowItAgainInPlaceWithoutTakingTheFocus) {
    std::istringstream output(runOnDisplay("IndicatorOnDisplayInner.DISABLED_Presses"));
    for (std::string line; std::getline(output, line);) {
        if (line.rfind("indicator press", 0) == 0) std::cout << line << '\n';
    }
}

namespace {

// Milliseconds of the main thread's processor time in show() and until the panel's first frame
// after it, the longest the main loop went without turning meanwhile (the main thread also waits
// for the render thread), and the time to that frame on the clock.
struct ShowTime {
    double inShow = 0;
    double mainThreadToFrame = 0;
    double longestStall = 0;
    double toFrame = 0;
};

// The longest the main loop went without turning while it runs.
struct Heartbeat {
    Heartbeat() {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] { beat(); });
        timer.start();
    }
    void beat() {
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    QTimer timer;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    double longest = 0;
};

double mainThreadMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

ShowTime timedShow(StatusIndicatorController& controller) {
    ShowTime time;
    bool swapped = false;
    QMetaObject::Connection frames;
    auto watch = [&](QQuickWindow* window) {
        if (window != nullptr && !frames) {
            frames = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&swapped] { swapped = true; },
                                      Qt::DirectConnection);
        }
    };
    watch(controller.panel().window());
    const QMetaObject::Connection made = QObject::connect(&controller.panel(), &NotchPanel::windowCreated, [&] {
        watch(controller.panel().window());
    });
    Heartbeat heartbeat;
    const auto start = std::chrono::steady_clock::now();
    heartbeat.last = start;
    const double startCpu = mainThreadMilliseconds();
    controller.show();
    time.inShow = mainThreadMilliseconds() - startCpu;
    waitUntil([&] { return swapped; }, 5s);
    time.longestStall = heartbeat.longest;
    time.mainThreadToFrame = mainThreadMilliseconds() - startCpu;
    time.toFrame = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    QObject::disconnect(made);
    QObject::disconnect(frames);
    return time;
}

}  // namespace

// Disabled on its own: IndicatorOnDisplay runs it in a child process.
TEST(IndicatorOnDisplayInner, DISABLED_Presses) {
    ASSERT_TRUE(qEnvironmentVariableIsSet("PARLUNE_TEST_DISPLAY"));
    const auto focused = focusedWindow();
    ASSERT_TRUE(focused) << "a window of the test has the keyboard focus";

    // As the application does once its main window is drawn.
    StatusIndicatorController controller(uiEngine(), [] { return std::optional<QImage>(); });
    controller.panel().warmUp();
    for (int press = 1; press <= 4; ++press) {
        const ShowTime time = timedShow(controller);
        // A measurement for the record, not a bound.
        std::printf("indicator press %d: main thread %.1f ms busy in show(), %.1f ms busy until the first frame, "
                    "longest stall of the main loop %.1f ms, first frame after %.1f ms\n",
                    press, time.inShow, time.mainThreadToFrame, time.longestStall, time.toFrame);
        QQuickWindow* window = controller.panel().window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(waitUntil([&] { return window->isExposed() && window->property("progress").toDouble() >= 1.0; }));
        pump(100ms);
        EXPECT_TRUE(focused->isActive()) << "press " << press << ": the panel never takes the focus";
        EXPECT_FALSE(window->isActive());
        EXPECT_EQ(window->y(), 0) << "press " << press;
        const QRect screen = window->screen()->geometry();
        EXPECT_NEAR(window->x() + window->width() / 2.0, screen.center().x() + 0.5, 1.0) << "press " << press;
        Heartbeat hiding;
        controller.hide();
        ASSERT_TRUE(waitUntil([&] { return !controller.panel().isShown() && (controller.panel().window() == nullptr || !window->isVisible()); }, 3s));
        pump(50ms);  // a window closed is deleted on a later pass
        std::printf("indicator press %d: longest stall of the main loop while it hides %.1f ms\n", press, hiding.longest);
    }
}
