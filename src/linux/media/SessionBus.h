#pragma once

#include "core/runtime/EventLoop.h"
#include "core/runtime/Task.h"

#include <glib.h>

#include <chrono>
#include <memory>
#include <string>

namespace parlune {

// A private connection to the D-Bus session bus, served by a GLib main context on a thread of its
// own. Calls are made from the loop and answered on the loop; nothing here ever blocks the loop.
// The connection is made on first use and made again after it was lost. The loop must outlive
// this object.
class SessionBus {
public:
    // `address` empty: the user's session bus ($DBUS_SESSION_BUS_ADDRESS).
    explicit SessionBus(EventLoop& loop, std::string address = {});
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    struct Reply {
        std::shared_ptr<GVariant> body;  // the reply's arguments, a tuple; null on failure
        std::string error;               // why there is no reply
        bool remoteError = false;        // the callee answered with a D-Bus error
        bool ok() const { return body != nullptr; }
    };

    struct Call {
        std::string destination;
        std::string objectPath;
        std::string interface;
        std::string method;
        GVariant* parameters = nullptr;  // a tuple or null; a floating reference is taken over
        std::string replyType;           // e.g. "(a{sv})"; a reply of another type is an error
        std::chrono::milliseconds timeout{1000};
    };

    // The reply, a D-Bus error, or an error when no answer came within the call's timeout.
    Task<Reply> call(Call call);

    // Connects now, on the bus thread, rather than at the first call: an application calls this at
    // start so that its first call (say, the media pause at the first press) finds the connection
    // made. Returns at once; a bus that cannot be reached is logged once, as at a call.
    void connectAhead();

    // Ends the connection: calls in flight are cancelled and end (at their timeout at the latest)
    // with their answers posted to the loop before this returns; later calls fail at once; and the
    // bus thread is gone, so nothing reaches the loop from it any more. For an application that
    // quits while others still hold this object. Loop thread only; the destructor does it too.
    void close();

    struct Shared;  // what the bus thread shares with the loop

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace parlune
