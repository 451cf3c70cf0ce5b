// The paste chord through the RemoteDesktop portal, against a stand-in of the portal's documented
// interface on a private session bus.

#include "fakes/PrivateSessionBus.h"
#include "fakes/Process.h"
#include "linux/wayland/RemoteDesktopKeyboard.h"
#include "linux/wayland/StandInPortal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>

using namespace parlune;
using namespace parlune::testing;
using namespace std::chrono_literals;

namespace {

using Stage = RemoteDesktopKeyboard::Stage;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class RemoteDesktopKeyboardTest : public ::testing::Test {
protected:
    PrivateSessionBus bus;
    TemporaryFolder state;
    std::filesystem::path tokenFile = std::filesystem::path(state.path()) / "parlune" / "remote-desktop-token";
};

}  // namespace

TEST_F(RemoteDesktopKeyboardTest, TheKeyboardIsSelectedToPersistAndTheChordArrivesAsKeycodesInOrder) {
    StandInPortal portal(bus.address(), {});
    auto keyboard = RemoteDesktopKeyboard::open(bus.address(), tokenFile);
    ASSERT_TRUE(waitFor([&] { return keyboard->stage() == Stage::running; })) << "the session never started";
    EXPECT_EQ(portal.calls(), (std::vector<std::string>{"CreateSession", "SelectDevices types=1 persist_mode=2", "Start"}));

    EXPECT_TRUE(keyboard->sendPaste(PasteChord::controlShiftV));
    ASSERT_TRUE(waitFor([&] { return portal.calls().size() >= 3 + 14; }));
    const auto calls = portal.calls();
    const std::vector<std::string> keys(calls.begin() + 3, calls.end());
    // Our modifiers up (both Controls, Shifts, Alts, Supers), then Control+Shift+V down and up.
    EXPECT_EQ(keys, (std::vector<std::string>{"key 29 0", "key 97 0", "key 42 0", "key 54 0", "key 56 0", "key 100 0", "key 125 0",
                                              "key 126 0", "key 29 1", "key 42 1", "key 47 1", "key 47 0", "key 42 0", "key 29 0"}));
}

TEST_F(RemoteDesktopKeyboardTest, TheRestoreTokenIsKeptPrivatelyAndOfferedAtTheNextStart) {
    {
        StandInPortal portal(bus.address(), {0, "restore-1"});
        auto keyboard = RemoteDesktopKeyboard::open(bus.address(), tokenFile);
        ASSERT_TRUE(waitFor([&] { return keyboard->stage() == Stage::running; }));
    }
    EXPECT_EQ(readFile(tokenFile), "restore-1\n");
    struct stat info {};
    ASSERT_EQ(::stat(tokenFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    StandInPortal portal(bus.address(), {0, "restore-2"});
    auto keyboard = RemoteDesktopKeyboard::open(bus.address(), tokenFile);
    ASSERT_TRUE(waitFor([&] { return keyboard->stage() == Stage::running; }));
    EXPECT_EQ(portal.calls().at(1), "SelectDevices types=1 persist_mode=2 restore_token=restore-1");
    EXPECT_EQ(readFile(tokenFile), "restore-2\n");
}

TEST_F(RemoteDesktopKeyboardTest, WithoutTheUsersConsentOrWithoutAPortalNothingIsTyped) {
    {
        StandInPortal portal(bus.address(), {1, ""});
        auto keyboard = RemoteDesktopKeyboard::open(bus.address(), tokenFile);
        ASSERT_TRUE(waitFor([&] { return keyboard->stage() == Stage::refused; }));
        EXPECT_FALSE(keyboard->sendPaste(PasteChord::controlV));
        EXPECT_FALSE(std::filesystem::exists(tokenFile));
    }
    auto keyboard = RemoteDesktopKeyboard::open(bus.address(), tokenFile);
    ASSERT_TRUE(waitFor([&] { return keyboard->stage() == Stage::unavailable; }));
    EXPECT_FALSE(keyboard->sendPaste(PasteChord::controlV));
}
