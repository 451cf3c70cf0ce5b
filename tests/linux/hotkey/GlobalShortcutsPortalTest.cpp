// The hotkey through the GlobalShortcuts portal, against a stand-in of its documented D-Bus interface
// on a private session bus.

#include "core/hotkey/KeyboardMonitor.h"
#include "fakes/ChildProcess.h"
#include "fakes/FakeKeyboardEvents.h"
#include "fakes/PrivateSessionBus.h"
#include "fakes/SessionHarness.h"
#include "linux/hotkey/GlobalShortcutsPortal.h"
#include "linux/runtime/StdLoop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace parlune;
using namespace parlune::testing;
using namespace std::chrono_literals;

namespace {

using Lines = std::vector<std::string>;
const RecordedHotkey rightControl{62, 0, "Right Control"};

// The stand-in on `bus`, ready once it owns the portal's name.
struct StandIn {
    StandIn(const PrivateSessionBus& bus, bool refuse = false)
        : process({"/usr/bin/python3", PARLUNE_PORTAL_STANDIN},
                  {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"STANDIN_REFUSE", refuse ? "1" : "0"}}),
          address(bus.address()) {
        ready = process.waitForLine(ChildProcess::standardOutput, "ready", 20s);
    }

    // Has the stand-in emit a signal of the portal for every session it made.
    bool trigger(const char* signal) {
        GError* failure = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &failure);
        if (connection == nullptr) {
            g_error_free(failure);
            return false;
        }
        GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.portal.Desktop",
                                                      "/org/freedesktop/portal/desktop", "org.parlune.StandIn", "Trigger",
                                                      g_variant_new("(ss)", signal, GlobalShortcutsPortal::shortcutId),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        const bool done = reply != nullptr;
        if (reply != nullptr) g_variant_unref(reply);
        g_object_unref(connection);
        return done && process.waitForLine(ChildProcess::standardOutput, std::string("Triggered ") + signal + " dictate", 10s);
    }

    ChildProcess process;
    std::string address;
    bool ready = false;
};

bool hasLine(const fakes::CapturedLog& log, const std::string& line) {
    const auto lines = log.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST(GlobalShortcutsPortal, ActivatedAndDeactivatedArePressAndRelease) {
    PrivateSessionBus bus;
    EXPECT_FALSE(GlobalShortcutsPortal::offered(bus.address())) << "nobody offers the portal yet";
    StandIn standIn(bus);
    ASSERT_TRUE(standIn.ready);
    EXPECT_TRUE(GlobalShortcutsPortal::offered(bus.address()));

    fakes::CapturedLog log;
    StdLoop loop;
    auto portal = std::make_shared<GlobalShortcutsPortal>(loop, bus.address());
    auto monitor = KeyboardMonitor::create(loop, portal, std::make_shared<fakes::FakeAccessibilityTrust>());
    Lines reports;
    monitor->setOnKeyDown([&] { reports.push_back("down"); });
    monitor->setOnKeyUp([&] { reports.push_back("up"); });
    monitor->startMonitoring(rightControl);
    ASSERT_TRUE(monitor->isWatching());
    EXPECT_TRUE(monitor->takesHotkey());

    std::string bindLine;
    for (int i = 0; i < 3 && bindLine.empty(); ++i) {
        const auto line = standIn.process.readLine(ChildProcess::standardOutput, 10s);
        if (line && line->starts_with("BindShortcuts ")) bindLine = *line;
    }
    EXPECT_TRUE(bindLine.ends_with(" dictate trigger=Control_R description=Hold to dictate")) << bindLine;
    ASSERT_TRUE(loop.runUntil(
        [&] { return hasLine(log, "Hotkey \"Right Control\" bound through the GlobalShortcuts portal"); }, 10s))
        << (log.lines().empty() ? "" : log.lines().back());

    ASSERT_TRUE(standIn.trigger("Activated"));
    ASSERT_TRUE(loop.runUntil([&] { return reports.size() >= 1; }, 10s));
    ASSERT_TRUE(standIn.trigger("Deactivated"));
    ASSERT_TRUE(loop.runUntil([&] { return reports.size() >= 2; }, 10s));
    EXPECT_EQ(reports, (Lines{"down", "up"}));

    // Stopped: the portal's signals reach nobody.
    monitor->stopMonitoring();
    ASSERT_TRUE(standIn.trigger("Activated"));
    loop.runUntil([] { return false; }, 300ms);
    EXPECT_EQ(reports, (Lines{"down", "up"}));
}

TEST(GlobalShortcutsPortal, ARefusedBindingIsLoggedWithTheReason) {
    PrivateSessionBus bus;
    StandIn standIn(bus, true);
    ASSERT_TRUE(standIn.ready);
    fakes::CapturedLog log;
    StdLoop loop;
    auto portal = std::make_shared<GlobalShortcutsPortal>(loop, bus.address());
    HotkeyReceiver receiver;
    receiver.edge = [](HotkeyEdge) {};
    auto outcome = portal->watchHotkey(HotkeyRequest{2, ModifierFlag::control | ModifierFlag::shift, false}, receiver);
    ASSERT_TRUE(outcome.watch);
    const std::string refused = "⚠️ The GlobalShortcuts portal did not bind the hotkey \"⌃⇧Key 2\": BindShortcuts was refused";
    EXPECT_TRUE(loop.runUntil([&] { return hasLine(log, refused); }, 10s))
        << (log.lines().empty() ? "" : log.lines().back());
    EXPECT_EQ(GlobalShortcutsPortal::preferredTrigger(2, ModifierFlag::control | ModifierFlag::shift), "CTRL+SHIFT+d");
    EXPECT_EQ(GlobalShortcutsPortal::preferredTrigger(63, 0), "") << "Fn has no name there";
    EXPECT_FALSE(portal->watchHotkey(HotkeyRequest{63, 0, true}, receiver).watch);
}
