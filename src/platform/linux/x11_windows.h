#pragma once
// Top-level windows of the X11 display: the window manager's client list
// (_NET_CLIENT_LIST) where one is running, else the root window's children. A window names
// its process with _NET_WM_PID; it is owned when it has WM_TRANSIENT_FOR; it is minimised
// when WM_STATE is iconic or _NET_WM_STATE holds _NET_WM_STATE_HIDDEN, and counts as shown
// while mapped or minimised. The foreground window is _NET_ACTIVE_WINDOW, or without a
// window manager the top-level window that holds the input focus.
#include <expected>
#include <memory>
#include <string>

#include "src/platform/processes.h"

namespace vo::platform {

// Opens a connection of its own to the display named by DISPLAY.
std::expected<std::unique_ptr<WindowSystem>, std::string> open_x11_window_system();

}  // namespace vo::platform
