#include "linux/media/LinuxMediaController.h"

#include "linux/media/MprisMediaPlayers.h"
#include "linux/media/SessionBus.h"

namespace parlune {

std::shared_ptr<MediaController> makeLinuxMediaController(EventLoop& loop, std::string busAddress) {
    MediaController::Services services;
    services.loop = &loop;
    services.players = std::make_shared<MprisMediaPlayers>(std::make_shared<SessionBus>(loop, std::move(busAddress)));
    return MediaController::create(std::move(services));
}

}  // namespace parlune
