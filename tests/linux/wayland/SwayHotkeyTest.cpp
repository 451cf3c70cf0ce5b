// The hotkey on a real Wayland compositor: sway's press and release bindings run `parlune hotkey
// press` and `parlune hotkey release`, which hand each edge to the running instance's socket. Keys
// are typed through the virtual-keyboard protocol (wtype).

#include "linux/wayland/SwayHeadless.h"
#include "fakes/Process.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace parlune::testing;
using namespace std::chrono_literals;

namespace {

// Where the running instance listens: every message is answered "ok" and kept, in order.
class InstanceStandIn {
public:
    explicit InstanceStandIn(const std::string& folder) {
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), 0755);
        const std::string path = folder + "/instance.socket";
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        listening_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     ::chmod(path.c_str(), 0666) == 0 && ::listen(fd_, 8) == 0;  // the compositor's user connects
        if (listening_) thread_ = std::thread([this] { serve(); });
    }
    ~InstanceStandIn() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    bool listening() const { return listening_; }
    std::vector<std::string> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    void serve() {
        while (!stopping_) {
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0) continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string message;
            char buffer[256];
            for (int rounds = 0; rounds < 50 && message.find('\n') == std::string::npos; ++rounds) {
                pollfd readable{client, POLLIN, 0};
                if (::poll(&readable, 1, 100) <= 0) continue;
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                message.append(buffer, static_cast<std::size_t>(got));
            }
            (void)::send(client, "ok\n", 3, MSG_NOSIGNAL);
            ::close(client);
            std::lock_guard lock(mutex_);
            messages_.push_back(message);
        }
    }

    int fd_ = -1;
    bool listening_ = false;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> messages_;
    std::thread thread_;
};

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace

TEST(SwayHotkey, PressAndReleaseBindingsHandBothEdgesToTheRunningInstance) {
    const std::string parlune = PARLUNE_BINARY;
    SwayHeadless sway("bindsym --no-repeat Control_R exec " + parlune + " hotkey press\n"
                      "bindsym --release Control_R exec " + parlune + " hotkey release\n");
    ASSERT_TRUE(sway.running()) << sway.log();
    InstanceStandIn instance(sway.runtimeFolder() + "/parlune");
    ASSERT_TRUE(instance.listening());

    // Held for 300 ms: the auto-repeat of a held key must not press again.
    const auto typed = runProcess({"/usr/bin/wtype", "-P", "Control_R", "-s", "300", "-p", "Control_R"}, sway.clientEnvironment(), 20s);
    ASSERT_EQ(typed.exitCode, 0) << typed.standardError;
    EXPECT_TRUE(waitFor([&] { return instance.messages().size() >= 2; }, 10s)) << sway.log();
    std::this_thread::sleep_for(300ms);  // nothing more comes
    EXPECT_EQ(instance.messages(), (std::vector<std::string>{"{\"hotkey\":\"press\"}\n", "{\"hotkey\":\"release\"}\n"}));
}

// On sway without the portal or readable keyboards (and without XWayland), the doctor names the
// compositor's bindings as the hotkey's source and says what to add, does not fail the hotkey for
// want of an X11 grab, and names the paste method; parlune hotkey setup prints exactly those lines.
TEST(SwayHotkey, TheDoctorAndTheSetupNameTheBindingsOfSway) {
    SwayHeadless sway("");
    ASSERT_TRUE(sway.running()) << sway.log();
    TemporaryFolder home;
    auto environment = sway.clientEnvironment();
    ASSERT_FALSE(environment["SWAYSOCK"].empty());
    environment["XDG_SESSION_TYPE"] = "wayland";
    environment["XDG_CONFIG_HOME"] = home.path() + "/config";
    environment["XDG_DATA_HOME"] = home.path() + "/data";
    environment["XDG_STATE_HOME"] = home.path() + "/state";
    environment["XDG_CACHE_HOME"] = home.path() + "/cache";
    environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + home.path() + "/no-bus";

    const auto doctor = runProcess({PARLUNE_BINARY, "doctor"}, environment, 60s);
    ASSERT_FALSE(doctor.timedOut);
    EXPECT_NE(doctor.standardOutput.find("✓ Hotkey source: the key bindings of sway (parlune hotkey press/release) — "
                                         "if not done yet: add the bindings that parlune hotkey setup prints to the "
                                         "sway configuration\n"),
              std::string::npos)
        << doctor.standardOutput;
    EXPECT_NE(doctor.standardOutput.find("✓ Hotkey: Right Control is watched by the hotkey source below, not through X11\n"),
              std::string::npos)
        << doctor.standardOutput;
    EXPECT_NE(doctor.standardOutput.find("✓ Paste method: virtual keyboard (the clipboard through data control)\n"), std::string::npos)
        << doctor.standardOutput;

    // Without XWayland only XWayland's windows are out of reach.
    environment["DISPLAY"] = "";
    const auto field = runProcess({PARLUNE_BINARY, "field"}, environment, 20s);
    EXPECT_NE(field.standardError.find("⚠️ X11: no XWayland (DISPLAY is not set); XWayland windows cannot be pasted into\n"),
              std::string::npos)
        << field.standardError;

    const auto setup = runProcess({PARLUNE_BINARY, "hotkey", "setup"}, environment, 20s);
    EXPECT_EQ(setup.exitCode, 0) << setup.standardError;
    EXPECT_NE(setup.standardOutput.find("bindsym --no-repeat Control_R exec parlune hotkey press\n"
                                        "bindsym --release Control_R exec parlune hotkey release\n"),
              std::string::npos)
        << setup.standardOutput;
}
