#pragma once

// A D-Bus session bus of a test's own: `dbus-daemon --session --nofork`, started on construction
// and stopped (by its PID) on destruction.

#include "fakes/ChildProcess.h"

#include <chrono>
#include <string>

namespace parlune::testing {

class PrivateSessionBus {
public:
    // Throws std::runtime_error when the daemon cannot be started or gives no address in time.
    PrivateSessionBus();
    const std::string& address() const { return address_; }

private:
    ChildProcess daemon_;
    std::string address_;
};

// Whether `name` gets an owner on the session bus of $DBUS_SESSION_BUS_ADDRESS within `bound`
// (asked with dbus-send every 20 ms).
bool waitForBusName(const std::string& name, std::chrono::milliseconds bound);

}  // namespace parlune::testing
