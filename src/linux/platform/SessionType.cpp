#include "linux/platform/SessionType.h"

#include <cstdlib>
#include <string_view>

namespace parlune {

bool isWaylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const std::string_view sessionType = type != nullptr ? type : "";
    if (sessionType == "wayland") return true;
    if (sessionType == "x11") return false;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display != nullptr && *display != '\0';
}

}  // namespace parlune
