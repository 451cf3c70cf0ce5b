#include "linux/media/LinuxMediaController.h"

#include "linux/media/MprisMediaPlayers.h"
#include "linux/media/SessionBus.h"

namespace parlune {

std::shared_ptr<MediaController> makeLinuxMediaController(EventLoop& loop, std::string busAddress) {
    return makeLinuxMediaController(loop, std::make_shared<SessionBus>(loop, std::move(busAddress)));
}

std::shared_ptr<MediaController> makeLinuxMediaController(EventLoop& loop, std::shared_ptr<SessionBus> bus) {
    MediaController::Services services;
    services.loop = &loop;
    services.players = std::make_shared<MprisMediaPlayers>(std::move(bus));
    return MediaController::create(std::move(services));
}

}  // namespace parlune
