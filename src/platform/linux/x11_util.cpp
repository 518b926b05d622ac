#include "src/platform/linux/x11_util.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace vo::platform::x11 {

namespace {

std::mutex g_mu;
std::vector<Display*> g_ours;
XErrorHandler g_previous = nullptr;

int on_x_error(Display* dpy, XErrorEvent* ev) {
  XErrorHandler previous;
  {
    std::lock_guard lock(g_mu);
    if (std::find(g_ours.begin(), g_ours.end(), dpy) != g_ours.end()) return 0;
    previous = g_previous;
  }
  return previous ? previous(dpy, ev) : 0;
}

}  // namespace

std::expected<Display*, std::string> open_display(const char* name) {
  if (!name) {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) return std::unexpected("no X11 display (DISPLAY is not set)");
  }
  Display* dpy = XOpenDisplay(name);
  if (!dpy) return std::unexpected(std::string("cannot open the X11 display ") + (name ? name : std::getenv("DISPLAY")));
  std::lock_guard lock(g_mu);
  static bool installed = false;
  if (!installed) {
    g_previous = XSetErrorHandler(on_x_error);
    installed = true;
  }
  g_ours.push_back(dpy);
  return dpy;
}

void close_display(Display* dpy) {
  if (!dpy) return;
  {
    std::lock_guard lock(g_mu);
    std::erase(g_ours, dpy);
  }
  XCloseDisplay(dpy);
}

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
