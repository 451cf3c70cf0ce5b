#include "linux/hotkey/LinuxAccessibilityTrust.h"

#include "core/doctor/DoctorReport.h"
#include "core/log/Log.h"

#include <gio/gio.h>

#include <string>

namespace parlune {
namespace {

constexpr const char* service = "org.a11y.Bus";
constexpr const char* objectPath = "/org/a11y/bus";
constexpr const char* interface = "org.a11y.Status";
constexpr const char* property = "IsEnabled";
constexpr guint answerTimeoutMilliseconds = 2000;

// One question to the session bus on a connection of its own, made and asked on a private GLib
// context that this thread runs until the answer (the checks are seconds apart). The connection
// and the call together end within answerTimeoutMilliseconds, also when a bus takes the connection
// and never talks.
class BusQuestion {
public:
    BusQuestion() : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
        g_main_context_push_thread_default(context_);
        timeout_ = g_timeout_source_new(answerTimeoutMilliseconds);
        g_source_set_callback(
            timeout_,
            [](gpointer self) -> gboolean {
                auto* question = static_cast<BusQuestion*>(self);
                question->timedOut_ = true;
                g_cancellable_cancel(question->cancellable_);
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(timeout_, context_);
    }
    ~BusQuestion() {
        if (connection_ != nullptr) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        g_source_destroy(timeout_);
        g_source_unref(timeout_);
        // Lets GDBus deliver what it still posts here before the context goes.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
        g_object_unref(cancellable_);
    }
    BusQuestion(const BusQuestion&) = delete;
    BusQuestion& operator=(const BusQuestion&) = delete;

    // The reply's arguments (to be unreferenced), or null with the reason in `error`.
    GVariant* ask(const char* propertiesMethod, GVariant* parameters, const char* replyType, std::string* error) {
        g_variant_ref_sink(parameters);
        GVariant* reply = connect(error) ? call(propertiesMethod, parameters, replyType, error) : nullptr;
        g_variant_unref(parameters);
        return reply;
    }

private:
    struct Pending {
        bool done = false;
        GAsyncResult* result = nullptr;
    };
    static void finished(GObject*, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        pending->result = G_ASYNC_RESULT(g_object_ref(result));
        pending->done = true;
    }
    void wait(const Pending& pending) {
        while (!pending.done) g_main_context_iteration(context_, TRUE);
    }
    void setError(GError* failure, std::string* error) const {
        if (error != nullptr) {
            if (timedOut_) {
                *error = "no answer within " + std::to_string(answerTimeoutMilliseconds) + " ms";
            } else {
                *error = failure != nullptr ? failure->message : "no session bus";
            }
        }
        if (failure != nullptr) g_error_free(failure);
    }

    bool connect(std::string* error) {
        GError* failure = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable_, &failure);
        if (address == nullptr) {
            setError(failure, error);
            return false;
        }
        const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        Pending pending;
        g_dbus_connection_new_for_address(address, flags, nullptr, cancellable_, &BusQuestion::finished, &pending);
        g_free(address);
        wait(pending);
        connection_ = g_dbus_connection_new_for_address_finish(pending.result, &failure);
        g_object_unref(pending.result);
        if (connection_ == nullptr) setError(failure, error);
        return connection_ != nullptr;
    }

    GVariant* call(const char* method, GVariant* parameters, const char* replyType, std::string* error) {
        Pending pending;
        g_dbus_connection_call(connection_, service, objectPath, "org.freedesktop.DBus.Properties", method, parameters,
                               G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                               static_cast<gint>(answerTimeoutMilliseconds), cancellable_, &BusQuestion::finished,
                               &pending);
        wait(pending);
        GError* failure = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(connection_, pending.result, &failure);
        g_object_unref(pending.result);
        if (reply == nullptr) setError(failure, error);
        return reply;
    }

    GMainContext* context_;
    GCancellable* cancellable_;
    GSource* timeout_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    bool timedOut_ = false;
};

}  // namespace

LinuxAccessibilityTrust::LinuxAccessibilityTrust(std::shared_ptr<X11Connection> connection)
    : hasXInput2_(connection && connection->hasXInput2()), hasXTest_(connection && connection->hasXTest()) {}

std::optional<bool> LinuxAccessibilityTrust::accessibilityBusEnabled(std::string* error) {
    BusQuestion question;
    GVariant* reply = question.ask("Get", g_variant_new("(ss)", interface, property), "(v)", error);
    if (reply == nullptr) return std::nullopt;
    std::optional<bool> enabled;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
        enabled = g_variant_get_boolean(value) != FALSE;
    } else if (error != nullptr) {
        *error = std::string(interface) + "." + property + " is of type " + g_variant_get_type_string(value) +
                 ", not a boolean";
    }
    g_variant_unref(value);
    g_variant_unref(reply);
    return enabled;
}

bool LinuxAccessibilityTrust::enableAccessibilityBus(std::string* error) {
    BusQuestion question;
    GVariant* reply = question.ask("Set", g_variant_new("(ssv)", interface, property, g_variant_new_boolean(TRUE)),
                                   "()", error);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

bool LinuxAccessibilityTrust::isProcessTrusted(bool prompt) {
    std::string error;
    const auto enabled = accessibilityBusEnabled(&error);
    const bool displayReady = hasXInput2_ && hasXTest_;
    const bool trusted = displayReady && enabled.value_or(false);
    // What no prompt can change: the X server's extensions, a bus that cannot be reached.
    advice_.clear();
    if (!displayReady) {
        advice_ = doctor::formatLine(doctor::extensionsCheck(hasXInput2_, hasXTest_));
    } else if (!enabled) {
        advice_ = doctor::formatLine(doctor::accessibilityBusCheck(enabled, error, permanentCommand));
    }
    if (!prompt || trusted) return trusted;

    if (!displayReady) log::line("⚠️ Accessibility needs an X11 display with the XInput2 and XTest extensions");
    if (!enabled) {
        log::line("⚠️ The accessibility bus cannot be reached (" + error + ")");
    } else if (!*enabled) {
        if (enableAccessibilityBus(&error)) {
            log::line(std::string("🎙️ Accessibility switched on for this session — to keep it on after the next "
                                  "login, run: ") +
                      permanentCommand);
        } else {
            log::line("⚠️ Accessibility could not be switched on (" + error + ")");
            if (advice_.empty()) advice_ = doctor::formatLine(doctor::accessibilityBusCheck(false, error, permanentCommand));
        }
    }
    return trusted;
}

}  // namespace parlune
