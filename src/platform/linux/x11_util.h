#pragma once
// What the X11 facilities share: each facility opens a connection of its own, used
// under its own lock. X errors on these connections (a window that went away between two
// requests) are taken by a hook of that connection and swallowed, or counted by an open
// ErrorTrap; Xlib's process-wide error handler, which belongs to the window shell, is never
// installed, swapped or called from here.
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

// The errors of a batch of requests on one of these connections: the first error code that
// arrives between construction and finish(), or 0. Only the thread that uses the connection
// may hold a trap on it.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* dpy);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Waits for the server's answer to everything sent; the first error code, or 0.
  int finish();

 private:
  Display* dpy_;
  bool done_ = false;
  int code_ = 0;
};

// A property of 32-bit items (windows, cardinals, atoms), as unsigned longs; none when
// the window has no such property or it cannot be read.
std::optional<std::vector<unsigned long>> property32(Display* dpy, Window w, Atom property, Atom type = AnyPropertyType);

}  // namespace vo::platform::x11
