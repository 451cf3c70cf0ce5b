// The hotkey monitor and the recorder over X11, on a private Xvfb display, with keys typed by key
// code through XTest.

#include "XTestDesktop.h"
#include "core/hotkey/HotkeyRecorder.h"
#include "fakes/ChildProcess.h"
#include "core/hotkey/KeyboardMonitor.h"
#include "fakes/FakeKeyboardEvents.h"
#include "fakes/SessionHarness.h"
#include "linux/hotkey/LinuxKeyboard.h"
#include "linux/insertion/XTestSyntheticKeyboard.h"
#include "linux/runtime/StdLoop.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace parlune;
using namespace parlune::testing;
using namespace std::chrono_literals;

namespace {

// X11 key codes of the keys typed.
constexpr unsigned keyA = 38, keyC = 54, keyD = 40, keyK = 45, controlL = 37, shiftL = 50, altL = 64, capsLock = 66,
                   controlR = 105, altR = 108, superL = 133;
constexpr unsigned shiftMask = 1, controlMask = 4;  // X11 modifier state bits

using Steps = std::vector<std::pair<bool, unsigned>>;
Steps tap(unsigned code) { return {{true, code}, {false, code}}; }

const RecordedHotkey rightControl{62, 0, "Right Control"};
const RecordedHotkey controlShiftD{2, ModifierFlag::control | ModifierFlag::shift, "⌃⇧Key 2"};

class X11Hotkey : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sharedXvfb().running()) << "Xvfb did not start";
        keyboard = LinuxKeyboard::open(loop);
        ASSERT_TRUE(keyboard.connection);
    }

    std::shared_ptr<KeyboardMonitor> watch(const RecordedHotkey& hotkey) {
        auto monitor = KeyboardMonitor::create(loop, keyboard.events, trust);
        monitor->setOnKeyDown([this] { reports.push_back("down"); });
        monitor->setOnKeyUp([this] { reports.push_back("up"); });
        monitor->setOnOtherKeyWhileHeld([this] { reports.push_back("other key"); });
        monitor->startMonitoring(hotkey);
        return monitor;
    }

    // Lets every event typed so far reach this connection and every job it caused run.
    void settle() {
        keyboard.connection->sync();
        bool done = false;
        loop.post([&] { done = true; });
        ASSERT_TRUE(loop.runUntil([&] { return done; }, 10s));
    }

    fakes::CapturedLog log;
    XTestKeyboard typist{sharedXvfb().display()};
    StdLoop loop;
    LinuxKeyboard keyboard;
    std::shared_ptr<fakes::FakeAccessibilityTrust> trust = std::make_shared<fakes::FakeAccessibilityTrust>();
    std::vector<std::string> reports;
};

using Reports = std::vector<std::string>;

}  // namespace

// A modifier on its own is no longer taken from the applications: it is the modifier of their
// shortcuts, so the focused window gets it too.
TEST_F(X11Hotkey, RightControlIsReportedOncePerHoldAndStillReachesTheFocusedWindow) {
    FocusedWindow window(sharedXvfb().display());
    ASSERT_TRUE(window.ready());
    auto monitor = watch(rightControl);
    ASSERT_TRUE(monitor->isWatching());

    typist.type(tap(keyA));
    // Held with repeated presses; then again with Shift held.
    typist.type({{true, controlR}, {true, controlR}, {true, controlR}, {false, controlR}});
    typist.type({{true, shiftL}, {true, controlR}, {false, controlR}, {false, shiftL}});
    settle();

    EXPECT_EQ(reports, (Reports{"down", "up", "down", "up"}));
    EXPECT_TRUE(window.received(keyA)) << "the window has the focus";
    EXPECT_TRUE(window.received(shiftL));
    EXPECT_TRUE(window.received(controlR));
    EXPECT_TRUE(log.lines().empty());
}

// Right Control + C with the monitor running: a window of another program prints what it gets.
TEST_F(X11Hotkey, RightControlWithAnotherKeyIsTheFocusedWindowsShortcut) {
    ChildProcess window({PARLUNE_KEY_WINDOW}, {{"DISPLAY", sharedXvfb().display()}});
    ASSERT_TRUE(window.waitForLine(ChildProcess::standardOutput, "ready", 15s));
    auto monitor = watch(rightControl);
    ASSERT_TRUE(monitor->isWatching());
    std::vector<std::string> printed;
    auto windowPrints = [&](const std::string& line) {
        const bool seen = window.waitForLine(ChildProcess::standardOutput, line, 10s, &printed);
        for (const auto& each : printed) std::cout << "key window: " << each << '\n';
        printed.clear();
        return seen;
    };
    auto sourceReported = [&] {
        std::cout << "hotkey source:";
        for (const auto& report : reports) std::cout << ' ' << report << ';';
        std::cout << '\n';
        return reports;
    };

    typist.type(tap(controlR));
    settle();
    EXPECT_EQ(sourceReported(), (Reports{"down", "up"})) << "held alone: a dictation";
    EXPECT_TRUE(windowPrints("release keycode=105 keysym=Control_R"));

    reports.clear();
    typist.type({{true, controlR}, {true, keyC}, {false, keyC}, {false, controlR}});
    settle();
    EXPECT_EQ(sourceReported(), (Reports{"down", "other key"})) << "held with C: a shortcut, its release not reported";
    EXPECT_TRUE(windowPrints("press keycode=54 keysym=c state=0x4 Control+c"));
    EXPECT_TRUE(windowPrints("release keycode=54 keysym=c state=0x4 Control+c"));
    EXPECT_TRUE(windowPrints("release keycode=105 keysym=Control_R state=0x4 Control+Control_R"));
    EXPECT_FALSE(monitor->isHotkeyPressed().get());

    // Control + Shift + T: Shift already makes the shortcut, T comes with both.
    reports.clear();
    const unsigned keyT = 28;
    typist.type({{true, controlR}, {true, shiftL}, {true, keyT}, {false, keyT}, {false, shiftL}, {false, controlR}});
    settle();
    EXPECT_EQ(sourceReported(), (Reports{"down", "other key"}));
    EXPECT_TRUE(windowPrints("press keycode=28 keysym=t state=0x5 Control+Shift+t"));
    EXPECT_TRUE(log.lines().empty());
}

// The paste of an earlier dictation may come while the hotkey is held for the next one: its keys are
// no shortcut of the user's.
TEST_F(X11Hotkey, APasteOfOurOwnWhileRightControlIsHeldIsNoShortcut) {
    FocusedWindow window(sharedXvfb().display());
    ASSERT_TRUE(window.ready());
    auto monitor = watch(rightControl);
    XTestSyntheticKeyboard paster(keyboard.connection);
    typist.type({{true, controlR}});
    settle();
    ASSERT_TRUE(paster.sendPaste(PasteChord::controlV));
    settle();
    typist.type({{false, controlR}});
    settle();
    EXPECT_EQ(reports, (Reports{"down", "up"}));
    EXPECT_TRUE(window.received(55)) << "the paste's V reached the window";

    // The user's own keys still make a shortcut.
    typist.type({{true, controlR}, {true, keyC}, {false, keyC}, {false, controlR}});
    settle();
    EXPECT_EQ(reports, (Reports{"down", "up", "down", "other key"}));
}

TEST_F(X11Hotkey, ControlShiftDIsReportedOncePerHoldAndNeverReachesTheFocusedWindow) {
    FocusedWindow window(sharedXvfb().display());
    ASSERT_TRUE(window.ready());
    auto monitor = watch(controlShiftD);
    ASSERT_TRUE(monitor->isWatching());

    const Steps hold{{true, controlL}, {true, shiftL}, {true, keyD},    {true, keyD},
                     {true, keyD},     {false, keyD},  {false, shiftL}, {false, controlL}};
    typist.type(hold);
    // Modifiers let go before the key: the release is still reported.
    typist.type({{true, controlL}, {true, shiftL}, {true, keyD}, {false, controlL}, {false, shiftL}, {false, keyD}});
    // With Caps Lock on.
    typist.type(tap(capsLock));
    typist.type(hold);
    typist.type(tap(capsLock));
    settle();
    EXPECT_EQ(reports, (Reports{"down", "up", "down", "up", "down", "up"}));
    EXPECT_FALSE(window.received(keyD));

    // D alone, and D with Alt added, are no hotkey: they reach the window.
    typist.type(tap(keyD));
    typist.type({{true, controlL},
                 {true, shiftL},
                 {true, altL},
                 {true, keyD},
                 {false, keyD},
                 {false, altL},
                 {false, shiftL},
                 {false, controlL}});
    settle();
    EXPECT_EQ(reports.size(), 6u);
    int presses = 0;
    for (const auto& [press, code] : window.receivedKeys()) presses += press && code == keyD ? 1 : 0;
    EXPECT_EQ(presses, 2);
}

TEST_F(X11Hotkey, AGrabHeldByAnotherProgramMakesTheMonitorFallBackAndStillReport) {
    // Control+Shift+D is taken by another program.
    ForeignGrab other(sharedXvfb().display(), keyD, controlMask | shiftMask);
    FocusedWindow window(sharedXvfb().display());
    ASSERT_TRUE(window.ready());
    auto monitor = watch(controlShiftD);
    EXPECT_FALSE(monitor->isWatching());
    EXPECT_EQ(monitor->fallbackMonitorCount(), 2u) << "global monitors for key down and up; local ones are declined";
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("⚠️ The X11 key grab for ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" was refused: BadAccess"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "⚠️ CGEvent tap unavailable — falling back to NSEvent monitors");

    typist.type({{true, controlL}, {true, shiftL}, {true, keyD}, {false, keyD}, {false, shiftL}, {false, controlL}});
    settle();
    EXPECT_EQ(reports, (Reports{"down", "up"}));
    EXPECT_TRUE(other.received(keyD)) << "observed only: the grab's owner still gets it";

    // A modifier on its own grabs nothing, so another program's grab of it is no obstacle.
    ForeignGrab shiftRightControl(sharedXvfb().display(), controlR, shiftMask);
    log.clear();
    monitor->stopMonitoring();
    monitor->startMonitoring(rightControl);
    EXPECT_TRUE(monitor->isWatching());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(X11Hotkey, TheRecorderTakesTheFirstGesture) {
    struct Case {
        const char* name;
        Steps steps;
        RecordedHotkey recorded;
    };
    const Case cases[] = {
        {"Right Alt alone", tap(altR), {61, 0, "Right Option"}},
        {"Control, then K",
         {{true, controlL}, {true, keyK}, {false, keyK}, {false, controlL}},
         {40, ModifierFlag::control, "⌃Key 40"}},
        {"Shift, Super, Super let go",
         {{true, shiftL}, {true, superL}, {false, superL}, {false, shiftL}},
         {55, 0, "Left Command"}},
    };
    for (const auto& c : cases) {
        auto recorder = HotkeyRecorder::create(loop, keyboard.events);
        std::vector<RecordedHotkey> recorded;
        recorder->setOnRecord([&](const RecordedHotkey& hotkey) { recorded.push_back(hotkey); });
        recorder->startRecordingTap();
        ASSERT_TRUE(recorder->isListening()) << c.name;
        typist.type(c.steps);
        settle();
        EXPECT_EQ(recorded, std::vector<RecordedHotkey>{c.recorded}) << c.name;
        EXPECT_FALSE(recorder->isListening()) << c.name;
    }
}

TEST_F(X11Hotkey, TheRecorderSeesTheCurrentHotkeyWhileTheMonitorKeepsReportingIt) {
    auto monitor = watch(rightControl);
    auto recorder = HotkeyRecorder::create(loop, keyboard.events);
    std::vector<RecordedHotkey> recorded;
    recorder->setOnRecord([&](const RecordedHotkey& hotkey) { recorded.push_back(hotkey); });
    recorder->startRecordingTap();
    typist.type(tap(controlR));
    settle();
    EXPECT_EQ(reports, (Reports{"down", "up"}));
    EXPECT_EQ(recorded, std::vector<RecordedHotkey>{rightControl});
}

TEST(X11Connection, WithoutADisplayNothingIsWatchedAndTheLogSaysWhy) {
    fakes::CapturedLog log;
    StdLoop loop;
    EXPECT_EQ(X11Connection::open(loop, ":4242"), nullptr);
    auto events = std::make_shared<X11KeyboardEvents>(nullptr);
    auto monitor = KeyboardMonitor::create(loop, events, std::make_shared<fakes::FakeAccessibilityTrust>());
    monitor->startMonitoring(rightControl);
    EXPECT_EQ(monitor->fallbackMonitorCount(), 0u);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "⚠️ Cannot open the X11 display \":4242\" — global hotkeys need an X11 session or XWayland",
                  "⚠️ CGEvent tap unavailable — falling back to NSEvent monitors"}));

    log.clear();
    monitor->startMonitoring(RecordedHotkey::defaultHotkey());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "⚠️ The hotkey \"Fn\" cannot be seen on this desktop — choose another one "
                               "with: parlune hotkey record"}));
}

TEST(X11Connection, ALostServerIsLoggedOnceAndLeavesTheProcessRunning) {
    Xvfb server;
    ASSERT_TRUE(server.running());
    fakes::CapturedLog log;
    StdLoop loop;
    auto connection = X11Connection::open(loop, server.display());
    ASSERT_TRUE(connection);
    auto events = std::make_shared<X11KeyboardEvents>(connection);
    auto monitor = KeyboardMonitor::create(loop, events, std::make_shared<fakes::FakeAccessibilityTrust>());
    monitor->startMonitoring(rightControl);
    ASSERT_TRUE(monitor->isWatching());

    server.stop();
    EXPECT_TRUE(loop.runUntil([&] { return !connection->isAlive(); }, 10s));
    monitor->stopMonitoring();
    monitor->startMonitoring(rightControl);  // nothing to grab on a dead connection: the fallback, quietly
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"⚠️ The X11 connection was lost — the keyboard is no longer watched",
                                        "⚠️ CGEvent tap unavailable — falling back to NSEvent monitors"}));
}
