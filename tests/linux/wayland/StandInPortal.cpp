#include "linux/wayland/StandInPortal.h"

#include <stdexcept>

namespace parlune::testing {
namespace {

constexpr const char* portalPath = "/org/freedesktop/portal/desktop";

// The caller's unique name as request and session paths spell it: ":1.42" -> "1_42".
std::string pathElement(const char* sender) {
    std::string element = sender != nullptr ? sender : "";
    if (!element.empty() && element.front() == ':') element.erase(0, 1);
    for (auto& c : element) {
        if (c == '.') c = '_';
    }
    return element;
}

std::string lookupString(GVariant* options, const char* key) {
    const gchar* value = nullptr;
    return g_variant_lookup(options, key, "&s", &value) ? value : "";
}

}  // namespace

StandInPortal::StandInPortal(const std::string& busAddress, Options options) : options_(std::move(options)) {
    GError* error = nullptr;
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    connection_ = g_dbus_connection_new_for_address_sync(busAddress.c_str(), flags, nullptr, nullptr, &error);
    if (connection_ == nullptr) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("stand-in portal cannot connect: " + message);
    }
    filterId_ = g_dbus_connection_add_filter(connection_, &StandInPortal::filter, this, nullptr);
    constexpr guint32 doNotQueue = 4;
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", doNotQueue),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    guint32 result = 0;
    if (reply != nullptr) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
    } else {
        g_error_free(error);
    }
    if (result != 1) throw std::runtime_error("stand-in portal could not own its name");
}

StandInPortal::~StandInPortal() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_dbus_connection_remove_filter(connection_, filterId_);
    g_object_unref(connection_);
}

std::vector<std::string> StandInPortal::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

GDBusMessage* StandInPortal::filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer self) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        g_strcmp0(g_dbus_message_get_path(message), portalPath) != 0 ||
        g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.portal.RemoteDesktop") != 0) {
        return message;
    }
    static_cast<StandInPortal*>(self)->answer(connection, message);
    g_object_unref(message);
    return nullptr;
}

void StandInPortal::answer(GDBusConnection* connection, GDBusMessage* call) {
    const std::string member = g_dbus_message_get_member(call);
    const char* sender = g_dbus_message_get_sender(call);
    GVariant* body = g_dbus_message_get_body(call);
    auto record = [&](std::string line) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(line));
    };
    auto reply = [&](GVariant* value) {
        GDBusMessage* message = g_dbus_message_new_method_reply(call);
        if (value != nullptr) g_dbus_message_set_body(message, value);
        g_dbus_connection_send_message(connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(message);
    };
    // Replies with the request's path, then answers on it.
    auto respond = [&](GVariant* options, std::uint32_t response, GVariant* results) {
        const std::string request = std::string(portalPath) + "/request/" + pathElement(sender) + "/" + lookupString(options, "handle_token");
        reply(g_variant_new("(o)", request.c_str()));
        g_dbus_connection_emit_signal(connection, sender, request.c_str(), "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(u@a{sv})", response, results), nullptr);
    };
    auto empty = [] { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); };

    if (member == "CreateSession" && g_variant_is_of_type(body, G_VARIANT_TYPE("(a{sv})"))) {
        GVariant* options = g_variant_get_child_value(body, 0);
        record("CreateSession");
        const std::string session =
            std::string(portalPath) + "/session/" + pathElement(sender) + "/" + lookupString(options, "session_handle_token");
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
        respond(options, 0, g_variant_builder_end(&results));
        g_variant_unref(options);
    } else if (member == "SelectDevices" && g_variant_is_of_type(body, G_VARIANT_TYPE("(oa{sv})"))) {
        GVariant* options = g_variant_get_child_value(body, 1);
        guint32 types = 0;
        guint32 persist = 0;
        g_variant_lookup(options, "types", "u", &types);
        g_variant_lookup(options, "persist_mode", "u", &persist);
        std::string line = "SelectDevices types=" + std::to_string(types) + " persist_mode=" + std::to_string(persist);
        if (const auto token = lookupString(options, "restore_token"); !token.empty()) line += " restore_token=" + token;
        record(line);
        respond(options, 0, empty());
        g_variant_unref(options);
    } else if (member == "Start" && g_variant_is_of_type(body, G_VARIANT_TYPE("(osa{sv})"))) {
        GVariant* options = g_variant_get_child_value(body, 2);
        record("Start");
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "devices", g_variant_new_uint32(1));
        g_variant_builder_add(&results, "{sv}", "restore_token", g_variant_new_string(options_.restoreToken.c_str()));
        respond(options, options_.startResponse, g_variant_builder_end(&results));
        g_variant_unref(options);
    } else if (member == "NotifyKeyboardKeycode" && g_variant_is_of_type(body, G_VARIANT_TYPE("(oa{sv}iu)"))) {
        gint32 keycode = 0;
        guint32 state = 0;
        g_variant_get(body, "(&o@a{sv}iu)", nullptr, nullptr, &keycode, &state);
        record("key " + std::to_string(keycode) + " " + std::to_string(state));
        reply(nullptr);
    } else {
        GDBusMessage* error = g_dbus_message_new_method_error(call, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
        g_dbus_connection_send_message(connection, error, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(error);
    }
}

}  // namespace parlune::testing
