#include "linux/insertion/DesktopNotificationNotice.h"

#include "core/log/Log.h"

namespace parlune {

void DesktopNotificationNotice::show(const std::string& message) {
    SessionBus::Call call;
    call.destination = "org.freedesktop.Notifications";
    call.objectPath = "/org/freedesktop/Notifications";
    call.interface = "org.freedesktop.Notifications";
    call.method = "Notify";
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    call.parameters = g_variant_new("(susssasa{sv}i)", "Parlune", 0u, "parlune", message.c_str(),
                                    "The dictated text is on the clipboard.", &actions, &hints, -1);
    call.replyType = "(u)";
    spawn(loop_, [](std::shared_ptr<SessionBus> bus, SessionBus::Call notify) -> Task<void> {
        auto reply = co_await bus->call(std::move(notify));
        if (!reply.ok()) log::line("⚠️ Notifications: the paste-by-hand notice could not be shown: " + reply.error);
    }(bus_, std::move(call)));
}

}  // namespace parlune
