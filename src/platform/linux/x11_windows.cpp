/*
 * Answers window queries over one X11 connection that the object owns and closes. Each public
 * query takes the lock, asks the server afresh and caches no window state, so two calls may see
 * different desktops. A window can vanish between two requests; the failed request then leaves a
 * field unset or yields none or false. The private helpers expect the lock to be held already.
 */
#include "src/platform/linux/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <mutex>

#include "src/platform/linux/x11_util.h"

namespace vo::platform {

namespace {

class X11WindowSystem : public WindowSystem {
 public:
  // The atoms are looked up once per connection. False means that a missing name is created, so a
  // later comparison never runs against None merely because no window manager has used the name
  // yet.
  explicit X11WindowSystem(Display* dpy) : dpy_(dpy), root_(DefaultRootWindow(dpy)) {
    client_list_ = XInternAtom(dpy_, "_NET_CLIENT_LIST", False);
    wm_pid_ = XInternAtom(dpy_, "_NET_WM_PID", False);
    wm_state_ = XInternAtom(dpy_, "WM_STATE", False);
    net_wm_state_ = XInternAtom(dpy_, "_NET_WM_STATE", False);
    hidden_ = XInternAtom(dpy_, "_NET_WM_STATE_HIDDEN", False);
    active_ = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
  }
  ~X11WindowSystem() override { x11::close_display(dpy_); }

  std::vector<TopLevelWindow> top_level_windows() override {
    std::lock_guard lock(mu_);
    std::vector<TopLevelWindow> out;
    for (Window w : candidates()) {
      TopLevelWindow t;
      t.id = w;
      if (auto pid = x11::property32(dpy_, w, wm_pid_, XA_CARDINAL); pid && !pid->empty())
        t.pid = static_cast<ProcessId>((*pid)[0]);
      if (auto owner = x11::property32(dpy_, w, XA_WM_TRANSIENT_FOR); owner && !owner->empty() && (*owner)[0] != 0)
        t.owned = true;
      XWindowAttributes a;
      // A window that has gone since the listing is still returned, but not visible and without a
      // rectangle, which keeps pick_main_window from choosing it.
      if (XGetWindowAttributes(dpy_, w, &a)) {
        t.visible = a.map_state == IsViewable || minimized(w);
        t.rect = screen_rect(w, a);
      }
      out.push_back(t);
    }
    XSync(dpy_, False);
    return out;
  }

  std::optional<WindowId> foreground_window() override {
    std::lock_guard lock(mu_);
    if (auto a = x11::property32(dpy_, root_, active_, XA_WINDOW)) {
      // A property that is present but empty or 0 says that no window is active, and that answer
      // stands; the input focus is asked only when the property is missing or unreadable.
      if (a->empty() || (*a)[0] == 0) return std::nullopt;
      return static_cast<WindowId>((*a)[0]);
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    // None and PointerRoot are special focus values, not windows that could be climbed from.
    if (focus == None || focus == PointerRoot || focus == root_) return std::nullopt;
    // Climb to the child of the root window.
    for (int depth = 0; depth < 64; ++depth) {
      // The focus often sits on a nested child window, so each round moves to the parent until
      // that parent is the root. The limit of 64 rounds bounds the number of server round trips.
      // The child list is not needed but is allocated by Xlib and must be freed.
      Window root = None, parent = None, *children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(dpy_, focus, &root, &parent, &children, &n)) return std::nullopt;
      if (children) XFree(children);
      if (parent == root_ || parent == None) return static_cast<WindowId>(focus);
      focus = parent;
    }
    return std::nullopt;
  }

  bool is_visible(WindowId id) override {
    std::lock_guard lock(mu_);
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, static_cast<Window>(id), &a)) return false;
    return a.map_state == IsViewable || minimized(static_cast<Window>(id));
  }

  bool is_minimized(WindowId id) override {
    std::lock_guard lock(mu_);
    return minimized(static_cast<Window>(id));
  }

  std::optional<ScreenRect> client_rect(WindowId id) override {
    std::lock_guard lock(mu_);
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, static_cast<Window>(id), &a)) return std::nullopt;
    return screen_rect(static_cast<Window>(id), a);
  }

 private:
  std::vector<Window> candidates() {
    // A client list that exists but is empty is taken as it is; only a missing or unreadable one
    // leads to the root's children.
    if (auto list = x11::property32(dpy_, root_, client_list_, XA_WINDOW))
      return std::vector<Window>(list->begin(), list->end());
    std::vector<Window> out;
    Window root = None, parent = None, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(dpy_, root_, &root, &parent, &children, &n) && children) {
      out.assign(children, children + n);
      XFree(children);
    }
    return out;
  }

  bool minimized(Window w) {
    // WM_STATE is read with any type, and its first item is the state. A value other than iconic
    // does not settle the matter, so the second property is still consulted.
    if (auto s = x11::property32(dpy_, w, wm_state_); s && !s->empty() && (*s)[0] == IconicState) return true;
    if (auto s = x11::property32(dpy_, w, net_wm_state_, XA_ATOM))
      return std::find(s->begin(), s->end(), hidden_) != s->end();
    return false;
  }

  std::optional<ScreenRect> screen_rect(Window w, const XWindowAttributes& a) {
    int x = 0, y = 0;
    Window child = None;
    // The x and y in the attributes are relative to the parent, which may be a window manager's
    // frame, so the window's own origin is translated to root coordinates instead.
    if (!XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child)) return std::nullopt;
    return ScreenRect{x, y, a.width, a.height};
  }

  // Not recursive: a public method that called another public one would deadlock, which is why
  // shared work sits in unlocked private helpers.
  std::mutex mu_;
  Display* dpy_;
  Window root_;
  Atom client_list_, wm_pid_, wm_state_, net_wm_state_, hidden_, active_;
};

}  // namespace

std::expected<std::unique_ptr<WindowSystem>, std::string> open_x11_window_system() {
  auto dpy = x11::open_display();
  if (!dpy) return std::unexpected(dpy.error());
  // From here the object owns the connection, and its destructor closes it.
  return std::unique_ptr<WindowSystem>(new X11WindowSystem(*dpy));
}

}  // namespace vo::platform
