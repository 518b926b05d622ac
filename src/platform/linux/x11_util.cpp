#include "src/platform/linux/x11_util.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <map>
#include <cstdlib>
#include <mutex>

// Last: it defines min and max as macros. It declares the per-connection error hook.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace vo::platform::x11 {

namespace {

// X errors of the program's own connections never reach Xlib's process-wide error handler:
// each connection gets its own error hook (Xlib consults it before the global handler), so
// nothing here ever installs or swaps the handler that the window shell and its web engine
// use on their own threads. The hook records the first error of an open trap and drops it.
struct TrapState {
  bool active = false;
  int first_error = 0;
};

// Never destroyed: threads that poll their own connection (key state, grabs) may still trap
// errors while the process runs its exit handlers.
struct Traps {
  std::mutex mu;
  std::map<Display*, TrapState> by_display;
};
Traps& traps() {
  static Traps* t = new Traps;
  return *t;
}

Bool on_connection_error(Display* dpy, XErrorEvent* ev, xError*) {
  Traps& traps_now = traps();
  std::lock_guard lock(traps_now.mu);
  auto it = traps_now.by_display.find(dpy);
  if (it != traps_now.by_display.end() && it->second.active && it->second.first_error == 0) it->second.first_error = ev->error_code;
  return False;  // handled here: never the global handler
}

}  // namespace

std::expected<Display*, std::string> open_display(const char* name) {
  if (!name) {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) return std::unexpected("no X11 display (DISPLAY is not set)");
  }
  Display* dpy = XOpenDisplay(name);
  if (!dpy) return std::unexpected(std::string("cannot open the X11 display ") + (name ? name : std::getenv("DISPLAY")));
  {
    std::lock_guard lock(traps().mu);
    traps().by_display[dpy] = TrapState{};
  }
  // Error code 0 is not an error; every other code, core and extension alike, comes here.
  for (int code = 1; code < 256; ++code) XESetWireToError(dpy, code, on_connection_error);
  return dpy;
}

void close_display(Display* dpy) {
  if (!dpy) return;
  XCloseDisplay(dpy);
  std::lock_guard lock(traps().mu);
  traps().by_display.erase(dpy);
}

ErrorTrap::ErrorTrap(Display* dpy) : dpy_(dpy) {
  XSync(dpy_, False);  // errors of earlier requests are not this trap's
  std::lock_guard lock(traps().mu);
  auto& t = traps().by_display[dpy_];
  t.active = true;
  t.first_error = 0;
}

int ErrorTrap::finish() {
  if (done_) return code_;
  XSync(dpy_, False);
  std::lock_guard lock(traps().mu);
  auto& t = traps().by_display[dpy_];
  code_ = t.first_error;
  t.active = false;
  t.first_error = 0;
  done_ = true;
  return code_;
}

ErrorTrap::~ErrorTrap() { finish(); }

std::optional<std::vector<unsigned long>> property32(Display* dpy, Window w, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, property, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) !=
          Success ||
      actual == None) {
    if (data) XFree(data);
    return std::nullopt;
  }
  std::optional<std::vector<unsigned long>> out;
  if (format == 32) {
    auto* items = reinterpret_cast<unsigned long*>(data);  // format 32 arrives as longs
    out.emplace(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace vo::platform::x11
