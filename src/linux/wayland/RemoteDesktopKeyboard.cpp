#include "linux/wayland/RemoteDesktopKeyboard.h"

#include "core/log/Log.h"
#include "linux/platform/XdgPaths.h"
#include "linux/wayland/UinputKeyboard.h"

#include <gio/gio.h>
#include <linux/input.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace parlune {
namespace {

constexpr const char* remoteDesktopInterface = "org.freedesktop.portal.RemoteDesktop";
constexpr std::uint32_t keyboardDevice = 1;
constexpr std::uint32_t persistUntilRevoked = 2;

}  // namespace

struct RemoteDesktopKeyboard::Shared {
    std::atomic<Stage> stage{Stage::connecting};
    std::string address;
    std::filesystem::path tokenFile;
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread thread;
    // The bus thread's own.
    GDBusConnection* connection = nullptr;
    std::string sender;  // our unique name as the portal writes it in request paths
    std::string session;
    int requests = 0;

    ~Shared() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    void serve();
    void fail(Stage reached, const std::string& why) {
        stage = reached;
        log::line("⚠️ RemoteDesktop portal: " + why);
    }
    // Calls a portal method that answers through a Request object's Response signal.
    void request(const char* method, const std::function<GVariant*(const std::string& token)>& parameters,
                 std::function<void(std::uint32_t response, GVariant* results)> onResponse);
    void createSession();
    void selectDevices();
    void start();
    std::string storedToken() const;
    void keepToken(const std::string& token) const;
    // Runs `job` on the bus thread.
    void invoke(std::function<void()> job);
};

namespace {

struct Waiting {
    RemoteDesktopKeyboard::Shared* shared;
    guint subscription = 0;
    std::function<void(std::uint32_t, GVariant*)> onResponse;
};

void onResponse(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer data) {
    auto* waiting = static_cast<Waiting*>(data);
    std::uint32_t response = 2;
    GVariant* results = nullptr;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) g_variant_get(parameters, "(u@a{sv})", &response, &results);
    auto callback = std::move(waiting->onResponse);
    g_dbus_connection_signal_unsubscribe(connection, waiting->subscription);  // frees `waiting`
    callback(response, results);
    if (results != nullptr) g_variant_unref(results);
}

std::optional<std::string> stringIn(GVariant* results, const char* key) {
    if (results == nullptr) return std::nullopt;
    GVariant* value = g_variant_lookup_value(results, key, nullptr);
    if (value == nullptr) return std::nullopt;
    std::optional<std::string> text;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
        text = g_variant_get_string(value, nullptr);
    }
    g_variant_unref(value);
    return text;
}

}  // namespace

void RemoteDesktopKeyboard::Shared::request(const char* method, const std::function<GVariant*(const std::string& token)>& parameters,
                                            std::function<void(std::uint32_t, GVariant*)> then) {
    const std::string token = "parlune" + std::to_string(++requests);
    const std::string path = std::string(portalPath) + "/request/" + sender + "/" + token;
    auto* waiting = new Waiting{this, 0, std::move(then)};
    // Subscribed before the call, so that an answer as quick as the reply is not missed.
    waiting->subscription = g_dbus_connection_signal_subscribe(
        connection, nullptr, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        onResponse, waiting, [](gpointer data) { delete static_cast<Waiting*>(data); });
    struct Call {
        Shared* shared;
        guint subscription;
        std::string method;
    };
    g_dbus_connection_call(
        connection, portalName, portalPath, remoteDesktopInterface, method, parameters(token), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, 30000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply != nullptr) {
                g_variant_unref(reply);
                return;
            }
            g_dbus_connection_signal_unsubscribe(G_DBUS_CONNECTION(source), call->subscription);
            call->shared->fail(Stage::unavailable, call->method + " failed: " + (error != nullptr ? error->message : "no reply"));
            if (error != nullptr) g_error_free(error);
        },
        new Call{this, waiting->subscription, method});
}

void RemoteDesktopKeyboard::Shared::createSession() {
    request(
        "CreateSession",
        [](const std::string& token) {
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
            g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string("parlune"));
            return g_variant_new("(a{sv})", &options);
        },
        [this](std::uint32_t response, GVariant* results) {
            auto handle = stringIn(results, "session_handle");
            if (response != 0 || !handle) return fail(Stage::unavailable, "no session was created");
            session = *handle;
            selectDevices();
        });
}

void RemoteDesktopKeyboard::Shared::selectDevices() {
    const std::string token = storedToken();
    request(
        "SelectDevices",
        [this, token](const std::string& handleToken) {
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(handleToken.c_str()));
            g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(keyboardDevice));
            g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(persistUntilRevoked));
            if (!token.empty()) g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(token.c_str()));
            return g_variant_new("(oa{sv})", session.c_str(), &options);
        },
        [this](std::uint32_t response, GVariant*) {
            if (response != 0) return fail(Stage::unavailable, "the keyboard could not be selected");
            start();
        });
}

void RemoteDesktopKeyboard::Shared::start() {
    stage = Stage::waitingForTheUser;
    request(
        "Start",
        [this](const std::string& handleToken) {
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(handleToken.c_str()));
            return g_variant_new("(osa{sv})", session.c_str(), "", &options);
        },
        [this](std::uint32_t response, GVariant* results) {
            if (response == 1) return fail(Stage::refused, "the user did not allow typing; paste by hand");
            if (response != 0) return fail(Stage::unavailable, "the session did not start");
            std::uint32_t devices = 0;
            if (results != nullptr) g_variant_lookup(results, "devices", "u", &devices);
            if ((devices & keyboardDevice) == 0) return fail(Stage::refused, "no keyboard was granted; paste by hand");
            if (auto token = stringIn(results, "restore_token")) keepToken(*token);
            stage = Stage::running;
            log::line("⌨️ RemoteDesktop portal: the keyboard is ready");
        });
}

std::string RemoteDesktopKeyboard::Shared::storedToken() const {
    std::ifstream in(tokenFile);
    std::string token;
    std::getline(in, token);
    return token;
}

void RemoteDesktopKeyboard::Shared::keepToken(const std::string& token) const {
    std::error_code error;
    std::filesystem::create_directories(tokenFile.parent_path(), error);
    const auto temporary = tokenFile.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << token << '\n';
        if (!out.flush()) {
            log::line("⚠️ RemoteDesktop portal: the restore token could not be kept in " + tokenFile.string());
            return;
        }
    }
    std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, error);
    std::filesystem::rename(temporary, tokenFile, error);
    if (error) log::line("⚠️ RemoteDesktop portal: the restore token could not be kept in " + tokenFile.string());
}

void RemoteDesktopKeyboard::Shared::invoke(std::function<void()> job) {
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void RemoteDesktopKeyboard::Shared::serve() {
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    if (address.empty()) {
        connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    } else {
        const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        connection = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
    }
    if (connection == nullptr) {
        fail(Stage::unavailable, std::string("the session bus cannot be reached: ") + (error != nullptr ? error->message : ""));
        if (error != nullptr) g_error_free(error);
    } else {
        std::string unique = g_dbus_connection_get_unique_name(connection);
        if (!unique.empty() && unique.front() == ':') unique.erase(0, 1);
        for (auto& c : unique) {
            if (c == '.') c = '_';
        }
        sender = unique;
        createSession();
        g_main_loop_run(loop);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        connection = nullptr;
    }
    g_main_context_pop_thread_default(context);
}

std::shared_ptr<RemoteDesktopKeyboard> RemoteDesktopKeyboard::open(std::string busAddress, std::filesystem::path tokenFile) {
    std::shared_ptr<RemoteDesktopKeyboard> keyboard(new RemoteDesktopKeyboard());
    keyboard->shared_ = std::make_shared<Shared>();
    keyboard->shared_->address = std::move(busAddress);
    keyboard->shared_->tokenFile = std::move(tokenFile);
    keyboard->shared_->thread = std::thread([shared = keyboard->shared_.get()] { shared->serve(); });
    return keyboard;
}

std::filesystem::path RemoteDesktopKeyboard::defaultTokenFile() { return xdg::stateHome() / "parlune" / "remote-desktop-token"; }

RemoteDesktopKeyboard::~RemoteDesktopKeyboard() {
    // Quits the loop once it runs; a thread that could not connect has ended on its own.
    auto* shared = shared_.get();
    shared->invoke([shared] { g_main_loop_quit(shared->loop); });
    shared->thread.join();
}

RemoteDesktopKeyboard::Stage RemoteDesktopKeyboard::stage() const { return shared_->stage.load(); }

bool RemoteDesktopKeyboard::sendPaste(PasteChord chord) {
    if (shared_->stage != Stage::running) return false;
    Shared* shared = shared_.get();
    const auto events = UinputKeyboard::chordEvents(chord);
    shared->invoke([shared, events] {
        for (const auto& event : events) {
            if (event.type != EV_KEY) continue;
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            // Sent in order on one connection; replies are not waited for.
            g_dbus_connection_call(shared->connection, portalName, portalPath, remoteDesktopInterface, "NotifyKeyboardKeycode",
                                   g_variant_new("(oa{sv}iu)", shared->session.c_str(), &options, static_cast<gint32>(event.code),
                                                 static_cast<guint32>(event.value)),
                                   nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
        }
    });
    return true;
}

}  // namespace parlune
