#pragma once

namespace parlune {

// True when this process runs in a Wayland session: XDG_SESSION_TYPE says "wayland", or it says
// nothing and $WAYLAND_DISPLAY is set. An X11 session that also has a Wayland socket counts as X11.
bool isWaylandSession();

}  // namespace parlune
