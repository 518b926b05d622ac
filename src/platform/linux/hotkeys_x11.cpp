/*
 * Binds global key combinations through X11 key grabs and answers whether a key or mouse button is
 * held, translating Windows key codes to X keysyms and button numbers. A registrar keeps its grabs
 * in a map, and its waiting loop matches incoming key events against them until another thread
 * wakes it. The key state object has a connection of its own and asks the server afresh on each
 * query. The session functions at the end decide whether X11 can serve at all; for hotkeys they
 * fall back to a registrar that refuses everything.
 */
#include "src/platform/linux/hotkeys_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/hotkey_spec.h"
#include "src/base/log.h"
#include "src/platform/linux/x11_util.h"

namespace vo::platform {

namespace {

constexpr const char* kTarget = "vaelmor_overlay_lib::hotkeys";

// --- an event counter that stays readable once bumped ---
class WakeFd {
 public:
  WakeFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~WakeFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;
  int fd() const { return fd_; }
  void bump() {
    // The flag is set before the write, so a waiter roused by the descriptor finds it set. Nothing
    // reads the counter back, so it stays readable and later waits end at once too.
    woken_ = true;
    uint64_t one = 1;
    if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
  }
  bool woken() const { return woken_; }

 private:
  int fd_;
  std::atomic<bool> woken_{false};
};

class UnavailableRegistrar final : public HotkeyRegistrar {
 public:
  bool register_hotkey(int32_t, uint32_t, uint32_t) override { return false; }
  void unregister_hotkey(int32_t) override {}
  std::optional<int32_t> wait_hotkey() override {
    while (!wake_.woken()) {
      pollfd p{wake_.fd(), POLLIN, 0};
      // Without an eventfd there is nothing to poll, so the flag is checked every 10 ms instead.
      if (wake_.fd() < 0) {
        ::usleep(10'000);
        continue;
      }
      (void)::poll(&p, 1, 1000);
    }
    return std::nullopt;
  }
  void wake() override { wake_.bump(); }

 private:
  WakeFd wake_;
};

// The modifier bits the server gives the Alt, Super and Num Lock keys.
struct ModifierMasks {
  unsigned alt = Mod1Mask;
  unsigned super = Mod4Mask;
  unsigned num_lock = Mod2Mask;
};

// Finds which modifier bit each key carries on this server, since Mod1 to Mod5 have no fixed
// meaning. The map has eight rows of max_keypermod keycodes, and the row number is the bit number:
// Alt_L in row 3 gives 1 << 3 = 8, which is Mod1Mask. The first row holding a key wins; a key
// found nowhere keeps its usual default.
ModifierMasks read_modifier_masks(Display* dpy) {
  ModifierMasks m;
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (!map) return m;
  bool alt = false, super = false, num = false;
  for (int mod = 0; mod < 8; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      KeyCode kc = map->modifiermap[mod * map->max_keypermod + k];
      // Unused slots in a row hold keycode 0.
      if (!kc) continue;
      KeySym sym = XkbKeycodeToKeysym(dpy, kc, 0, 0);
      unsigned bit = 1u << mod;
      if (!alt && (sym == XK_Alt_L || sym == XK_Alt_R)) m.alt = bit, alt = true;
      if (!super && (sym == XK_Super_L || sym == XK_Super_R)) m.super = bit, super = true;
      if (!num && sym == XK_Num_Lock) m.num_lock = bit, num = true;
    }
  }
  XFreeModifiermap(map);
  return m;
}

class X11Registrar final : public HotkeyRegistrar {
 public:
  explicit X11Registrar(Display* dpy) : dpy_(dpy), root_(DefaultRootWindow(dpy)), masks_(read_modifier_masks(dpy)) {
    Bool supported = False;
    XkbSetDetectableAutoRepeat(dpy_, True, &supported);
    // Remembered because handle must recognise repeats by time stamp on servers that lack this
    // feature.
    detectable_repeat_ = supported;
    XSelectInput(dpy_, root_, KeyPressMask | KeyReleaseMask);
    XFlush(dpy_);
  }
  ~X11Registrar() override {
    // The ids are copied first because unregister_hotkey erases from grabs_, which would
    // invalidate an iterator still walking the map.
    std::vector<int32_t> ids;
    for (const auto& [id, _] : grabs_) ids.push_back(id);
    for (int32_t id : ids) unregister_hotkey(id);
    x11::close_display(dpy_);
  }

  bool register_hotkey(int32_t id, uint32_t modifiers, uint32_t vk) override {
    if (grabs_.count(id)) return false;
    KeySym sym = keysym_for_vk(vk);
    if (!sym) return false;
    // Grabs work on keycodes, so a keysym this keyboard does not carry cannot be bound.
    KeyCode kc = XKeysymToKeycode(dpy_, sym);
    if (!kc) return false;
    unsigned mask = x_mask(modifiers);
    for (const auto& [_, g] : grabs_)
      if (g.keycode == kc && g.mask == mask) return false;  // held here under another id

    int error = 0;
    {
      x11::ErrorTrap trap(dpy_);
      // The server reports a refused grab as a later error event, not as a return value, so all
      // variants are sent first and trap.finish() tells whether one failed.
      for (unsigned lock : lock_variants()) XGrabKey(dpy_, kc, mask | lock, root_, False, GrabModeAsync, GrabModeAsync);
      error = trap.finish();
    }
    if (error != 0) {
      // BadAccess: another client holds at least one variant. Release ours; a release of a
      // variant we never took changes nothing.
      x11::ErrorTrap undo(dpy_);
      for (unsigned lock : lock_variants()) XUngrabKey(dpy_, kc, mask | lock, root_);
      return false;
    }
    // Recorded only once all variants are held, so each entry in grabs_ stands for a complete set
    // to release.
    grabs_[id] = Grab{kc, mask};
    return true;
  }

  void unregister_hotkey(int32_t id) override {
    auto it = grabs_.find(id);
    if (it == grabs_.end()) return;
    x11::ErrorTrap trap(dpy_);
    for (unsigned lock : lock_variants()) XUngrabKey(dpy_, it->second.keycode, it->second.mask | lock, root_);
    grabs_.erase(it);
  }

  std::optional<int32_t> wait_hotkey() override {
    for (;;) {
      if (wake_.woken()) return std::nullopt;
      // Events Xlib has already read do not make the socket readable again, so its queue must be
      // emptied before polling, or a press could sit there unnoticed.
      while (XPending(dpy_) > 0) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (auto id = handle(ev)) return id;
        if (wake_.woken()) return std::nullopt;
      }
      std::array<pollfd, 2> fds{pollfd{ConnectionNumber(dpy_), POLLIN, 0}, pollfd{wake_.fd(), POLLIN, 0}};
      // With a wake descriptor the poll may sleep without limit; without one it returns every 100
      // ms so the flag is seen. The short sleep keeps a failing poll from spinning.
      if (::poll(fds.data(), fds.size(), wake_.fd() < 0 ? 100 : -1) < 0 && errno != EINTR) ::usleep(10'000);
    }
  }

  void wake() override { wake_.bump(); }

 private:
  struct Grab {
    KeyCode keycode;
    unsigned mask;
  };

  // A grab fires only on an exact modifier match, so Caps Lock or Num Lock would otherwise disable
  // a hotkey. With the usual bits, Ctrl (4) is grabbed as 4, 6, 20 and 22. Two variants are enough
  // when Num Lock has no bit of its own.
  std::vector<unsigned> lock_variants() const {
    if (!masks_.num_lock || masks_.num_lock == LockMask) return {0, LockMask};
    return {0, LockMask, masks_.num_lock, LockMask | masks_.num_lock};
  }

  // Only these four flags count; other bits in modifiers do not change the mask.
  unsigned x_mask(uint32_t modifiers) const {
    unsigned m = 0;
    if (modifiers & core::MOD_ALT) m |= masks_.alt;
    if (modifiers & core::MOD_CONTROL) m |= ControlMask;
    if (modifiers & core::MOD_SHIFT) m |= ShiftMask;
    if (modifiers & core::MOD_WIN) m |= masks_.super;
    return m;
  }

  std::optional<int32_t> handle(XEvent& ev) {
    if (ev.type == KeyPress) {
      const KeyCode kc = static_cast<KeyCode>(ev.xkey.keycode);
      const unsigned relevant = ControlMask | ShiftMask | masks_.alt | masks_.super;
      // Drops the lock and mouse button bits so that every grabbed variant compares equal to the
      // stored mask: Ctrl with both locks on arrives as 22 and becomes 4.
      const unsigned state = ev.xkey.state & relevant;
      // A press while the key is still down is the server's auto-repeat.
      if (!down_.insert(kc).second) return std::nullopt;
      for (const auto& [id, g] : grabs_)
        if (g.keycode == kc && g.mask == state) return id;
      return std::nullopt;
    }
    if (ev.type == KeyRelease) {
      const KeyCode kc = static_cast<KeyCode>(ev.xkey.keycode);
      // The count is checked first because XPeekEvent blocks on an empty queue.
      if (!detectable_repeat_ && XEventsQueued(dpy_, QueuedAfterReading) > 0) {
        // Without detectable auto-repeat a held key arrives as release and press with the
        // same time stamp: both are dropped and the key stays down.
        XEvent next;
        XPeekEvent(dpy_, &next);
        if (next.type == KeyPress && next.xkey.keycode == ev.xkey.keycode && next.xkey.time == ev.xkey.time) {
          // Takes the paired press out of the queue too; down_ still holds the key, so the pair
          // leaves no trace.
          XNextEvent(dpy_, &next);
          return std::nullopt;
        }
      }
      down_.erase(kc);
    }
    return std::nullopt;
  }

  Display* dpy_;
  Window root_;
  ModifierMasks masks_;
  bool detectable_repeat_ = false;
  std::map<int32_t, Grab> grabs_;
  std::set<KeyCode> down_;
  WakeFd wake_;
};

// The master pointer XInput2 answers pointer queries for, or 0 without XInput2 2.0.
int xi2_master_pointer(Display* dpy) {
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error)) return 0;
  // Passes in the version this client wants and gets back the one the server supports.
  int major = 2, minor = 0;
  if (XIQueryVersion(dpy, &major, &minor) != Success || major < 2) return 0;
  int id = 0;
  // The server's own choice of pointer comes first; the first master pointer in the device list is
  // the fallback.
  if (XIGetClientPointer(dpy, None, &id) && id > 0) return id;
  int n = 0;
  XIDeviceInfo* devices = XIQueryDevice(dpy, XIAllMasterDevices, &n);
  for (int i = 0; i < n && id <= 0; ++i)
    if (devices[i].use == XIMasterPointer) id = devices[i].deviceid;
  if (devices) XIFreeDeviceInfo(devices);
  return id > 0 ? id : 0;
}

class X11KeyState final : public KeyState {
 public:
  explicit X11KeyState(Display* dpy) : dpy_(dpy), xi_pointer_(xi2_master_pointer(dpy)) {}
  ~X11KeyState() override { x11::close_display(dpy_); }

  bool is_down(uint32_t vk) override {
    std::lock_guard lock(mu_);
    // Mouse codes are settled first, as they have no keysym; 0 means the code is not a mouse
    // button.
    if (int button = x_button_for_vk(vk)) return button_down(button);
    switch (vk) {
      // The side-neutral modifier codes accept either key, whereas keysym_for_vk alone would
      // report just the left one.
      case 0x10: return any_down({XK_Shift_L, XK_Shift_R});
      case 0x11: return any_down({XK_Control_L, XK_Control_R});
      case 0x12: return any_down({XK_Alt_L, XK_Alt_R});
      default: break;
    }
    KeySym sym = keysym_for_vk(vk);
    return sym && any_down({sym});
  }

  // Keys give button 0 and pass, as do the left, middle and right buttons. The side buttons, 8 and
  // 9, need XInput2. The pointer id is fixed at construction, so no lock is taken.
  bool readable(uint32_t vk) override { return x_button_for_vk(vk) <= 5 || xi_pointer_ != 0; }

 private:
  bool button_down(int button) {
    // The button bits follow one another from Button1Mask: the middle button, 2, is 256 << 1 =
    // 512.
    if (button <= 5) return pointer_mask() & (Button1Mask << (button - 1));
    // The core protocol's mask has no bits beyond button 5.
    if (xi_pointer_ == 0) return false;
    Window root_ret = 0, child = 0;
    double rx = 0, ry = 0, wx = 0, wy = 0;
    XIButtonState buttons{};
    XIModifierState mods{};
    XIGroupState group{};
    bool ok = XIQueryPointer(dpy_, xi_pointer_, DefaultRootWindow(dpy_), &root_ret, &child, &rx, &ry, &wx, &wy,
                             &buttons, &mods, &group);
    bool down = ok && xi_mask_has_button(buttons.mask, buttons.mask_len, button);
    // The library allocates the button mask for the caller, so it is released after the test; it
    // stays null if the query did not fill it.
    if (buttons.mask) XFree(buttons.mask);
    return down;
  }
  unsigned pointer_mask() {
    Window root_ret = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root_ret, &child, &rx, &ry, &wx, &wy, &mask)) return 0;
    return mask;
  }
  // Takes one snapshot of the keyboard, a map of 256 bits indexed by keycode, and tests each
  // keysym's key in it. Keycode 50 is bit 2 of byte 6. Keysyms without a key on this keyboard are
  // passed over.
  bool any_down(std::initializer_list<KeySym> syms) {
    char keys[32] = {};
    XQueryKeymap(dpy_, keys);
    for (KeySym sym : syms) {
      KeyCode kc = XKeysymToKeycode(dpy_, sym);
      if (kc && (static_cast<unsigned char>(keys[kc / 8]) >> (kc % 8) & 1)) return true;
    }
    return false;
  }

  std::mutex mu_;
  Display* dpy_;
  int xi_pointer_;
};

}  // namespace

// X numbers the middle button 2 and the right one 3, the reverse of the Windows order, and uses 4
// to 7 for scrolling, so the side buttons are 8 and 9.
int x_button_for_vk(uint32_t vk) {
  switch (vk) {
    case 0x01: return 1;
    case 0x02: return 3;
    case 0x04: return 2;
    case 0x05: return 8;
    case 0x06: return 9;
    default: return 0;
  }
}

bool xi_mask_has_button(const unsigned char* mask, int mask_len, int button) {
  // The mask is only as long as the server made it; a button beyond its end counts as up. Button 9
  // needs at least two bytes and is bit 1 of the second.
  if (mask == nullptr || button < 0 || button / 8 >= mask_len) return false;
  return (mask[button / 8] >> (button % 8)) & 1;
}

// Digits, letters, keypad digits and function keys are consecutive in both numberings, so an
// offset is enough: 0x43 is XK_a + 2, the "c" key, and 0x87 is XK_F1 + 23, or F24. Letters use the
// lower-case keysym, the one without Shift. A result of 0 means no counterpart, which
// register_hotkey refuses and is_down reports as up.
unsigned long keysym_for_vk(uint32_t vk) {
  if (vk >= 0x30 && vk <= 0x39) return XK_0 + (vk - 0x30);
  if (vk >= 0x41 && vk <= 0x5A) return XK_a + (vk - 0x41);
  if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
  if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
  switch (vk) {
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    case 0x0C: return XK_Clear;
    case 0x0D: return XK_Return;
    case 0x10: return XK_Shift_L;
    case 0x11: return XK_Control_L;
    case 0x12: return XK_Alt_L;
    case 0x13: return XK_Pause;
    case 0x14: return XK_Caps_Lock;
    case 0x1B: return XK_Escape;
    case 0x20: return XK_space;
    case 0x21: return XK_Prior;
    case 0x22: return XK_Next;
    case 0x23: return XK_End;
    case 0x24: return XK_Home;
    case 0x25: return XK_Left;
    case 0x26: return XK_Up;
    case 0x27: return XK_Right;
    case 0x28: return XK_Down;
    case 0x2C: return XK_Print;
    case 0x2D: return XK_Insert;
    case 0x2E: return XK_Delete;
    case 0x2F: return XK_Help;
    case 0x5B: return XK_Super_L;
    case 0x5C: return XK_Super_R;
    case 0x5D: return XK_Menu;
    case 0x6A: return XK_KP_Multiply;
    case 0x6B: return XK_KP_Add;
    case 0x6C: return XK_KP_Separator;
    case 0x6D: return XK_KP_Subtract;
    case 0x6E: return XK_KP_Decimal;
    case 0x6F: return XK_KP_Divide;
    case 0x90: return XK_Num_Lock;
    case 0x91: return XK_Scroll_Lock;
    case 0xA0: return XK_Shift_L;
    case 0xA1: return XK_Shift_R;
    case 0xA2: return XK_Control_L;
    case 0xA3: return XK_Control_R;
    case 0xA4: return XK_Alt_L;
    case 0xA5: return XK_Alt_R;
    case 0xBA: return XK_semicolon;
    case 0xBB: return XK_equal;  // the "=" / "+" key
    case 0xBC: return XK_comma;
    case 0xBD: return XK_minus;
    case 0xBE: return XK_period;
    case 0xBF: return XK_slash;
    case 0xC0: return XK_grave;
    case 0xDB: return XK_bracketleft;
    case 0xDC: return XK_backslash;
    case 0xDD: return XK_bracketright;
    case 0xDE: return XK_apostrophe;
    default: return 0;
  }
}

std::unique_ptr<HotkeyRegistrar> make_unavailable_registrar() { return std::make_unique<UnavailableRegistrar>(); }

std::optional<std::string> global_keys_unavailable(const Environment& env) {
  auto session = env.get("XDG_SESSION_TYPE");
  auto wayland = env.get("WAYLAND_DISPLAY");
  // Wayland is tested before DISPLAY because such sessions often set DISPLAY as well for their X
  // compatibility server, which would make global keys look available.
  if ((session && *session == "wayland") || (wayland && !wayland->empty()))
    return std::string("Wayland session: global hotkeys are not available");
  auto display = env.get("DISPLAY");
  if (!display || display->empty()) return std::string("no X11 display (DISPLAY is not set)");
  return std::nullopt;
}

std::expected<std::unique_ptr<HotkeyRegistrar>, std::string> open_x11_hotkeys() {
  auto dpy = x11::open_display();
  if (!dpy) return std::unexpected(dpy.error());
  // The registrar takes over the connection and closes it in its destructor.
  return std::make_unique<X11Registrar>(*dpy);
}

std::unique_ptr<HotkeyRegistrar> open_session_hotkeys(const Environment& env) {
  static std::once_flag warned;
  std::optional<std::string> reason = global_keys_unavailable(env);
  if (!reason) {
    auto x = open_x11_hotkeys();
    if (x) return std::move(*x);
    reason = x.error();
  }
  // The warning appears once per process, however many registrars are asked for. By this point
  // reason is set, either by the session check or by the failed connection.
  std::call_once(warned, [&] { VO_WARN(kTarget, "global hotkeys unavailable: {}", *reason); });
  return make_unavailable_registrar();
}

std::expected<std::unique_ptr<KeyState>, std::string> open_x11_key_state() {
  auto dpy = x11::open_display();
  if (!dpy) return std::unexpected(dpy.error());
  return std::make_unique<X11KeyState>(*dpy);
}

std::expected<std::unique_ptr<KeyState>, std::string> open_session_key_state(const Environment& env) {
  // Unlike the hotkey version this returns the reason as an error, leaving the caller to decide
  // how to do without key states.
  if (std::optional<std::string> reason = global_keys_unavailable(env)) return std::unexpected(*reason);
  return open_x11_key_state();
}

}  // namespace vo::platform
