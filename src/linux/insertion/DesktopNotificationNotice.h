#pragma once

#include "core/runtime/EventLoop.h"
#include "linux/media/SessionBus.h"
#include "platform/SyntheticKeyboard.h"

#include <memory>

namespace parlune {

// Tells the user to paste by hand through the desktop's notifications
// (org.freedesktop.Notifications on the session bus). Without a notification server the log line
// the insertion writes is all there is.
class DesktopNotificationNotice final : public IPasteByHandNotice {
public:
    DesktopNotificationNotice(EventLoop& loop, std::shared_ptr<SessionBus> bus) : loop_(loop), bus_(std::move(bus)) {}
    void show(const std::string& message) override;

private:
    EventLoop& loop_;
    std::shared_ptr<SessionBus> bus_;
};

}  // namespace parlune
