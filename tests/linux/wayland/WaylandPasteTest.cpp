// Pasting under a real Wayland compositor (sway headless): the clipboard owned through data control
// and put back in every form, the paste chord typed by a virtual keyboard into a native GTK entry,
// and the application in front found through the accessibility bus.

#include "fakes/Process.h"
#include "linux/apps/IconTheme.h"
#include "linux/apps/X11Workspace.h"
#include "linux/insertion/InsertionDesktop.h"
#include "linux/runtime/StdLoop.h"
#include "linux/wayland/SwayDesktop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using namespace parlune;
using namespace parlune::testing;
using namespace std::chrono_literals;

namespace {

std::string hex(const std::string& bytes) {
    std::string out;
    char digits[3];
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", c);
        out += digits;
    }
    return out;
}

class WaylandPasteTest : public ::testing::Test {
protected:
    void SetUp() override {
        sway = SwayDesktop::shared();
        ASSERT_NE(sway, nullptr) << "sway headless did not start";
        desktop = InsertionDesktop::open(loop);
        ASSERT_NE(desktop.wayland, nullptr);
    }

    template <class T>
    std::optional<T> await(Task<T> task, std::chrono::milliseconds limit = 10s) {
        std::optional<T> result;
        spawn(loop, [](Task<T> inner, std::optional<T>& out) -> Task<void> { out = co_await inner; }(std::move(task), result));
        loop.runUntil([&] { return result.has_value(); }, limit);
        return result;
    }

    std::optional<std::string> paste(const std::string& type = {}) {
        std::vector<std::string> argv{"/usr/bin/wl-paste", "--no-newline"};
        if (!type.empty()) argv.insert(argv.end(), {"--type", type});
        auto result = sway->run(argv);
        if (result.exitCode != 0) return std::nullopt;
        return result.standardOutput;
    }

    // Copies `text` as `type` with wl-copy, which serves it until someone else takes the clipboard.
    std::unique_ptr<BackgroundProcess> copy(const std::string& text, const std::string& type = {}) {
        std::vector<std::string> argv{"wl-copy", "--foreground"};
        if (!type.empty()) argv.insert(argv.end(), {"--type", type});
        argv.push_back(text);
        auto copier = std::make_unique<BackgroundProcess>(argv);
        const bool served = loop.runUntil([&] { return paste(type) == text; }, 10s);
        EXPECT_TRUE(served) << "wl-copy never served " << text;
        return copier;
    }

    // Starts the GTK entry as a native Wayland client and waits until AT-SPI sees its field focused.
    std::unique_ptr<ChildProcess> startEntry(const std::string& text, int caret) {
        auto entry = sway->start({PARLUNE_GTK_ENTRY, text, std::to_string(caret)});
        EXPECT_TRUE(entry->waitForLine(ChildProcess::standardOutput, "ready", 15s)) << "the entry never had the focus";
        EXPECT_TRUE(loop.runUntil(
            [&] {
                auto focused = desktop.accessibility->focusedElement();
                return focused && desktop.accessibility->applicationName(*focused) == "insertion_gtk_entry";
            },
            // An entry of an earlier test that has just ended may still be listed, and each call to
            // it waits out the bus's reply timeout.
            20s))
            << "AT-SPI never showed the entry focused";
        return entry;
    }

    StdLoop loop;
    SwayDesktop* sway = nullptr;
    InsertionDesktop desktop;
};

}  // namespace

TEST_F(WaylandPasteTest, TheClipboardIsOwnedThroughDataControlAndEveryFormOfTheFormerCopyGoesBack) {
    EXPECT_EQ(desktop.pasteMethod, "virtual keyboard");
    ASSERT_EQ(desktop.x11Clipboard, nullptr) << "data control was not used";
    auto copier = copy("a note ✂", "application/x-parlune-note");

    auto saved = await(desktop.clipboard->save());
    ASSERT_TRUE(saved && *saved) << "the former copy was not saved";
    auto offer = desktop.clipboard->offerText("dictated ✓");
    EXPECT_TRUE(loop.runUntil([&] { return paste() == "dictated ✓"; }, 10s)) << "wl-paste never read the offered text";
    EXPECT_TRUE(loop.runUntil([&] { return offer->state() == ClipboardOffer::State::fetched; }, 5s));
    EXPECT_EQ(await(desktop.clipboard->readText()), std::optional<std::string>("dictated ✓"));

    EXPECT_TRUE(desktop.clipboard->putBack(*offer, *saved));
    EXPECT_TRUE(loop.runUntil([&] { return paste("application/x-parlune-note") == "a note ✂"; }, 10s))
        << "the former copy did not come back in its own form";
    EXPECT_EQ(sway->run({"/usr/bin/wl-paste", "--list-types"}).standardOutput, "application/x-parlune-note\n");

    // A newer copy by the user is never overwritten by a put-back.
    auto second = desktop.clipboard->offerText("dictated again");
    EXPECT_TRUE(loop.runUntil([&] { return paste() == "dictated again"; }, 10s));
    auto user = copy("the user's newer copy");
    EXPECT_TRUE(loop.runUntil([&] { return second->state() == ClipboardOffer::State::replaced; }, 5s));
    EXPECT_FALSE(desktop.clipboard->putBack(*second, *saved));
    loop.runUntil([] { return false; }, 200ms);
    EXPECT_EQ(paste(), "the user's newer copy");
}

TEST_F(WaylandPasteTest, TheVirtualKeyboardPastesIntoANativeGtkEntryAndTheFormerTextComesBack) {
    auto copier = copy("copied before dictating ✂");
    auto entry = startEntry("Hello ", 6);
    EXPECT_EQ(desktop.textInjector->readPrecedingText(), std::optional<std::string>("Hello "));

    std::optional<TextInjector::Outcome> outcome;
    spawn(loop, [](std::shared_ptr<TextInjector> injector, std::optional<TextInjector::Outcome>& out) -> Task<void> {
        out = co_await injector->insert("from sway 👋");
    }(desktop.textInjector, outcome));
    // The insertion ends once the previous text is back.
    ASSERT_TRUE(loop.runUntil([&] { return outcome.has_value(); }, 10s));
    EXPECT_EQ(*outcome, TextInjector::Outcome::pasted);
    EXPECT_TRUE(entry->waitForLine(ChildProcess::standardOutput, "text " + hex("Hello from sway 👋"), 10s))
        << "the paste never reached the entry";
    EXPECT_TRUE(loop.runUntil([&] { return paste() == "copied before dictating ✂"; }, 10s)) << "the former text is not back";
    auto focused = desktop.accessibility->focusedElement();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(desktop.accessibility->value(*focused), std::optional<std::string>("Hello from sway 👋"));
}

TEST_F(WaylandPasteTest, TheApplicationInFrontIsTheFocusedAccessiblesMatchedToItsDesktopEntry) {
    const std::string entryFile = sway->home() + "/data/applications/insertion_gtk_entry.desktop";
    std::ofstream(entryFile) << "[Desktop Entry]\nType=Application\nName=Entry Under Sway\nExec=" << PARLUNE_GTK_ENTRY
                             << "\nCategories=Utility;\n";
    X11Workspace workspace({sway->home() + "/data/applications"}, IconTheme::Settings::forCurrentUser());
    workspace.setFocusedApplication(focusedApplicationOf(desktop.accessibility));

    auto entry = startEntry("", 0);
    EXPECT_EQ(workspace.frontmostApplicationPath(), std::optional<std::string>(entryFile));
    auto application = workspace.frontmostApplication();
    ASSERT_TRUE(application.has_value());
    EXPECT_EQ(application->name, "Entry Under Sway");
    EXPECT_FALSE(application->isTerminalEmulator);
}
