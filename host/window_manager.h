// Whether a window manager runs on the X server named by DISPLAY: one that
// follows the desktop conventions announces itself on the root window
// (_NET_SUPPORTING_WM_CHECK). False without X11, without a server, or on a
// bare server.
#pragma once

namespace korvalith {

bool x11WindowManagerRunning();

} // namespace korvalith
