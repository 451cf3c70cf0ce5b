#pragma once

// The RemoteDesktop portal as its documentation describes it, on a test's session bus: it owns
// org.freedesktop.portal.Desktop, answers CreateSession, SelectDevices and Start with a request
// object whose Response signal carries the result, and records the keyboard calls it receives. Served
// on GDBus's own thread.

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <vector>

namespace parlune::testing {

class StandInPortal {
public:
    struct Options {
        std::uint32_t startResponse = 0;   // 0: the user agreed; 1: the user cancelled the dialog
        std::string restoreToken = "restore-1";  // what Start gives back
    };
    StandInPortal(const std::string& busAddress, Options options);  // throws when the name is taken
    ~StandInPortal();
    StandInPortal(const StandInPortal&) = delete;
    StandInPortal& operator=(const StandInPortal&) = delete;

    // The calls received, in order, e.g. "CreateSession", "SelectDevices types=1 persist_mode=2
    // restore_token=restore-1", "Start", "key 29 1".
    std::vector<std::string> calls() const;

private:
    static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer self);
    void answer(GDBusConnection* connection, GDBusMessage* call);

    Options options_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    GDBusConnection* connection_ = nullptr;
    guint filterId_ = 0;
};

}  // namespace parlune::testing
