// The "paste by hand" notice as the desktop's notification server receives it, against a stand-in
// of org.freedesktop.Notifications on a private session bus.

#include "fakes/PrivateSessionBus.h"
#include "linux/insertion/DesktopNotificationNotice.h"
#include "linux/runtime/StdLoop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

using namespace parlune;
using namespace parlune::testing;
using namespace std::chrono_literals;

namespace {

// Owns org.freedesktop.Notifications and records the summary and body of every Notify call.
class StandInNotifications {
public:
    explicit StandInNotifications(const std::string& address) {
        const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        connection_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
        if (connection_ == nullptr) throw std::runtime_error("stand-in notifications cannot connect");
        filter_ = g_dbus_connection_add_filter(connection_, &StandInNotifications::filter, this, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                      "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply == nullptr) throw std::runtime_error("stand-in notifications could not own its name");
        g_variant_unref(reply);
    }
    ~StandInNotifications() {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_dbus_connection_remove_filter(connection_, filter_);
        g_object_unref(connection_);
    }
    std::vector<std::string> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
            g_strcmp0(g_dbus_message_get_member(message), "Notify") != 0) {
            return message;
        }
        auto* self = static_cast<StandInNotifications*>(data);
        GVariant* body = g_dbus_message_get_body(message);
        if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(susssasa{sv}i)"))) {
            const gchar* summary = nullptr;
            const gchar* text = nullptr;
            g_variant_get(body, "(&su&s&s&s@as@a{sv}i)", nullptr, nullptr, nullptr, &summary, &text, nullptr, nullptr, nullptr);
            std::lock_guard lock(self->mutex_);
            self->shown_.push_back(std::string(summary) + " / " + text);
        }
        GDBusMessage* reply = g_dbus_message_new_method_reply(message);
        g_dbus_message_set_body(reply, g_variant_new("(u)", 1u));
        g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(reply);
        g_object_unref(message);
        return nullptr;
    }

    GDBusConnection* connection_ = nullptr;
    guint filter_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> shown_;
};

}  // namespace

TEST(PasteByHandNotice, TheNotificationServerShowsTheChordToPress) {
    PrivateSessionBus bus;
    StandInNotifications notifications(bus.address());
    StdLoop loop;
    DesktopNotificationNotice notice(loop, std::make_shared<SessionBus>(loop, bus.address()));
    notice.show("Press Ctrl+V to paste");
    EXPECT_TRUE(loop.runUntil([&] { return !notifications.shown().empty(); }, 5s));
    EXPECT_EQ(notifications.shown(), std::vector<std::string>{"Press Ctrl+V to paste / The dictated text is on the clipboard."});
}
