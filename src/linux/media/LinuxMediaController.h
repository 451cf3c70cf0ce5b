#pragma once

#include "core/media/MediaController.h"
#include "linux/media/SessionBus.h"

#include <memory>
#include <string>

namespace parlune {

// The media controller on the Linux desktop: the MPRIS players on the session bus (`busAddress`
// empty: the user's session bus), asked over a connection of its own. Build one per application;
// the loop must outlive it.
std::shared_ptr<MediaController> makeLinuxMediaController(EventLoop& loop, std::string busAddress = {});
// The same over a connection the application shares with its other session-bus clients.
std::shared_ptr<MediaController> makeLinuxMediaController(EventLoop& loop, std::shared_ptr<SessionBus> bus);

}  // namespace parlune
