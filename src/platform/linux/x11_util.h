#pragma once
// What the X11 facilities share: each facility opens a connection of its own, used
// under its own lock. X errors on these connections (a window that went away between two
// requests) are swallowed; errors on any other connection (the window shell's) go on to
// the handler that was installed before.
#include <X11/Xlib.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vo::platform::x11 {

// Opens a connection to the display named by DISPLAY (or `name`) and registers it for
// the error handling above.
std::expected<Display*, std::string> open_display(const char* name = nullptr);
void close_display(Display* dpy);

// A property of 32-bit items (windows, cardinals, atoms), as unsigned longs; none when
// the window has no such property or it cannot be read.
std::optional<std::vector<unsigned long>> property32(Display* dpy, Window w, Atom property, Atom type = AnyPropertyType);

}  // namespace vo::platform::x11
