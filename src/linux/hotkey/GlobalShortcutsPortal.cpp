#include "linux/hotkey/GlobalShortcutsPortal.h"

#include "core/log/Log.h"
#include "core/values/KeyNames.h"
#include "core/values/Values.h"
#include "linux/hotkey/EdgeWatch.h"
#include "linux/hotkey/X11Keys.h"

#include <gio/gio.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

namespace parlune {
namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr int callTimeoutMs = 5000;

GDBusConnection* connectTo(const std::string& given, std::string& error) {
    GError* failure = nullptr;
    std::string address = given;
    if (address.empty()) {
        if (gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &failure)) {
            address = found;
            g_free(found);
        }
    }
    GDBusConnection* connection = nullptr;
    if (!address.empty()) {
        const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        connection = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &failure);
    }
    if (connection == nullptr) {
        error = std::string("the session bus cannot be reached: ") + (failure != nullptr ? failure->message : "no address");
    }
    if (failure != nullptr) g_error_free(failure);
    return connection;
}

}  // namespace

struct GlobalShortcutsPortal::Shared {
    EventLoop* loop = nullptr;
    std::string address;
    std::weak_ptr<Shared> self;
    GMainContext* context = nullptr;
    std::atomic<bool> stopping{false};
    std::thread thread;
    // The bus thread's own.
    GDBusConnection* connection = nullptr;
    std::string sessionHandle;
    guint activatedSignal = 0;
    guint deactivatedSignal = 0;
    unsigned tokens = 0;
    // The loop's own.
    std::function<void(HotkeyEdge)> edge;
    const void* owner = nullptr;

    // ---- On the bus thread ----

    void postEdge(HotkeyEdge which) {
        loop->post([weak = self, which] {
            auto shared = weak.lock();
            if (!shared || !shared->edge) return;
            auto callback = shared->edge;  // the watcher may stop watching from inside
            callback(which);
        });
    }

    void postLine(std::string line) {
        loop->post([line = std::move(line)] { log::line(line); });
    }

    static void onShortcutSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                 GVariant* parameters, gpointer data) {
        auto& shared = *static_cast<Shared*>(data);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
        const gchar* session = nullptr;
        const gchar* id = nullptr;
        guint64 timestamp = 0;
        GVariant* options = nullptr;
        g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, &timestamp, &options);
        g_variant_unref(options);
        if (shared.sessionHandle != session || std::string(id) != shortcutId) return;
        shared.postEdge(std::string(signal) == "Activated" ? HotkeyEdge::press : HotkeyEdge::release);
    }

    struct Pending {
        bool done = false;
        guint32 response = 2;
        GVariant* results = nullptr;
    };

    static void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data) {
        auto& pending = *static_cast<Pending*>(data);
        if (pending.done || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
        g_variant_get(parameters, "(u@a{sv})", &pending.response, &pending.results);
        pending.done = true;
    }

    // Calls a method of the portal that answers through a request object, and waits (bounded) for
    // the request's Response. The results, or none with `error` set.
    std::optional<GVariant*> request(const char* method, GVariant* parameters, const std::string& token,
                                     std::chrono::seconds bound, std::string& error) {
        // The request's path is known before the call, so the answer cannot come before we listen.
        std::string sender = g_dbus_connection_get_unique_name(connection) + 1;
        for (auto& c : sender) {
            if (c == '.') c = '_';
        }
        const std::string path = std::string(portalPath) + "/request/" + sender + "/" + token;
        Pending pending;
        const guint subscription = g_dbus_connection_signal_subscribe(
            connection, nullptr, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &onResponse, &pending, nullptr);
        GError* failure = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(connection, portalName, portalPath, shortcutsInterface, method,
                                                      parameters, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                                                      callTimeoutMs, nullptr, &failure);
        if (reply == nullptr) {
            error = std::string(method) + " failed: " + (failure != nullptr ? failure->message : "no reply");
            if (failure != nullptr) g_error_free(failure);
            g_dbus_connection_signal_unsubscribe(connection, subscription);
            return std::nullopt;
        }
        g_variant_unref(reply);
        bool expired = false;
        GSource* timer = g_timeout_source_new_seconds(static_cast<guint>(bound.count()));
        g_source_set_callback(
            timer, [](gpointer flag) { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; }, &expired, nullptr);
        g_source_attach(timer, context);
        while (!pending.done && !expired && !stopping.load()) g_main_context_iteration(context, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
        g_dbus_connection_signal_unsubscribe(connection, subscription);
        if (!pending.done) {
            error = std::string(method) + " got no answer";
            return std::nullopt;
        }
        if (pending.response != 0) {
            error = std::string(method) + (pending.response == 1 ? " was cancelled by the user" : " was refused");
            if (pending.results != nullptr) g_variant_unref(pending.results);
            return std::nullopt;
        }
        return pending.results;
    }

    std::string nextToken() { return "parlune" + std::to_string(++tokens); }

    bool ensureSession(std::string& error) {
        if (connection != nullptr && !g_dbus_connection_is_closed(connection) && !sessionHandle.empty()) return true;
        if (connection != nullptr) {  // lost: its subscriptions went with it
            g_object_unref(connection);
            connection = nullptr;
            activatedSignal = 0;
            deactivatedSignal = 0;
        }
        sessionHandle.clear();
        connection = connectTo(address, error);
        if (connection == nullptr) return false;
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        const std::string token = nextToken();
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(nextToken().c_str()));
        auto results = request("CreateSession", g_variant_new("(a{sv})", &options), token, std::chrono::seconds(10), error);
        if (!results) return false;
        const gchar* handle = nullptr;
        if (g_variant_lookup(*results, "session_handle", "&s", &handle) ||
            g_variant_lookup(*results, "session_handle", "&o", &handle)) {
            sessionHandle = handle;
        }
        g_variant_unref(*results);
        if (sessionHandle.empty()) {
            error = "CreateSession gave no session";
            return false;
        }
        activatedSignal = g_dbus_connection_signal_subscribe(connection, nullptr, shortcutsInterface, "Activated",
                                                             portalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                             &onShortcutSignal, this, nullptr);
        deactivatedSignal = g_dbus_connection_signal_subscribe(connection, nullptr, shortcutsInterface, "Deactivated",
                                                               portalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                               &onShortcutSignal, this, nullptr);
        return true;
    }

    void bind(const std::string& trigger, const std::string& name) {
        std::string error;
        if (!ensureSession(error)) {
            postLine("⚠️ The GlobalShortcuts portal gave no session: " + error);
            return;
        }
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string("Hold to dictate"));
        if (!trigger.empty()) {
            g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
        }
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        g_variant_builder_add(&shortcuts, "(sa{sv})", shortcutId, &properties);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        const std::string token = nextToken();
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        auto results = request("BindShortcuts",
                               g_variant_new("(oa(sa{sv})sa{sv})", sessionHandle.c_str(), &shortcuts, "", &options),
                               token, bindTimeout, error);
        if (!results) {
            postLine("⚠️ The GlobalShortcuts portal did not bind the hotkey \"" + name + "\": " + error);
            return;
        }
        g_variant_unref(*results);
        postLine("Hotkey \"" + name + "\" bound through the GlobalShortcuts portal");
    }

    void serve() {
        g_main_context_push_thread_default(context);
        while (!stopping.load()) g_main_context_iteration(context, TRUE);
        if (connection != nullptr) {
            if (activatedSignal != 0) g_dbus_connection_signal_unsubscribe(connection, activatedSignal);
            if (deactivatedSignal != 0) g_dbus_connection_signal_unsubscribe(connection, deactivatedSignal);
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
            connection = nullptr;
        }
        g_main_context_pop_thread_default(context);
    }
};

namespace {

struct BindJob {
    GlobalShortcutsPortal::Shared* shared;
    std::string trigger;
    std::string name;
};

}  // namespace

GlobalShortcutsPortal::GlobalShortcutsPortal(EventLoop& loop, std::string address) : shared_(std::make_shared<Shared>()) {
    shared_->loop = &loop;
    shared_->address = std::move(address);
    shared_->self = shared_;
    shared_->context = g_main_context_new();
    shared_->thread = std::thread([shared = shared_.get()] { shared->serve(); });
}

GlobalShortcutsPortal::~GlobalShortcutsPortal() {
    shared_->stopping.store(true);
    g_main_context_wakeup(shared_->context);
    shared_->thread.join();
    g_main_context_unref(shared_->context);  // frees jobs the thread never took
}

bool GlobalShortcutsPortal::offered(const std::string& address) {
    std::string error;
    GDBusConnection* connection = connectTo(address, error);
    if (connection == nullptr) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, portalName, portalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", shortcutsInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, nullptr);
    const bool answered = reply != nullptr;
    if (reply != nullptr) g_variant_unref(reply);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return answered;
}

std::string GlobalShortcutsPortal::preferredTrigger(std::uint16_t keyCode, std::uint64_t modifierFlags) {
    const auto code = x11keys::xKeyCode(keyCode);
    if (!code || (modifierFlags & ModifierFlag::function) != 0) return {};
    const std::string key = x11keys::xkbKeyName(keyCode);
    if (key.empty()) return {};
    std::string trigger;
    if ((modifierFlags & ModifierFlag::control) != 0) trigger += "CTRL+";
    if ((modifierFlags & ModifierFlag::option) != 0) trigger += "ALT+";
    if ((modifierFlags & ModifierFlag::shift) != 0) trigger += "SHIFT+";
    if ((modifierFlags & ModifierFlag::command) != 0) trigger += "LOGO+";
    return trigger + key;
}

WatchOutcome GlobalShortcutsPortal::watchHotkey(const HotkeyRequest& hotkey, HotkeyReceiver receiver) {
    WatchOutcome outcome;
    const std::string name = displayName(hotkey.keyCode, hotkey.modifierFlags, std::nullopt, std::nullopt);
    if (!canSee(hotkey.keyCode, hotkey.modifierFlags)) {
        outcome.reason = name + " cannot be bound through the GlobalShortcuts portal";
        return outcome;
    }
    shared_->edge = std::move(receiver.edge);
    outcome.watch = std::make_unique<EdgeWatch<GlobalShortcutsPortal::Shared>>(shared_);
    // Bound on the bus thread: the desktop may ask the user first, and answers later.
    auto* job = new BindJob{shared_.get(), preferredTrigger(hotkey.keyCode, hotkey.modifierFlags), name};
    g_main_context_invoke_full(
        shared_->context, G_PRIORITY_DEFAULT,
        [](gpointer data) {
            auto& bindJob = *static_cast<BindJob*>(data);
            if (!bindJob.shared->stopping.load()) bindJob.shared->bind(bindJob.trigger, bindJob.name);
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<BindJob*>(data); });
    return outcome;
}

bool GlobalShortcutsPortal::canSee(std::uint16_t keyCode, std::uint64_t modifierFlags) const {
    return !preferredTrigger(keyCode, modifierFlags).empty();
}

}  // namespace parlune
