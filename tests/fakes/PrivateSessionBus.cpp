#include "fakes/PrivateSessionBus.h"

#include "fakes/Process.h"

#include <stdexcept>
#include <thread>

namespace parlune::testing {

PrivateSessionBus::PrivateSessionBus()
    : daemon_({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}) {
    const auto address = daemon_.readLine(ChildProcess::standardOutput, std::chrono::seconds(10));
    if (!address || address->empty()) throw std::runtime_error("dbus-daemon gave no address");
    address_ = *address;
}

bool waitForBusName(const std::string& name, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const ProcessResult answer =
            runProcess({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.NameHasOwner", "string:" + name},
                       {}, std::chrono::seconds(5));
        if (answer.standardOutput.find("boolean true") != std::string::npos) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace parlune::testing
