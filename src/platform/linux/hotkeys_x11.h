#pragma once
// Global hotkeys and key states on X11.
//
// Registering grabs the key on the root window once for every state of Caps Lock and
// Num Lock, so a hotkey works whichever lock is on; a grab that another client holds
// (BadAccess) fails the registration and releases the variants already taken. A key held
// down reports one press: the server's auto-repeat is made detectable and repeated presses
// are dropped until the key is released. Waiting polls the X connection together with an
// event counter that `wake` bumps.
//
// Wayland offers clients no global keys: in a Wayland session (XDG_SESSION_TYPE
// "wayland", or WAYLAND_DISPLAY set) every registration fails, also when an X server
// (XWayland) is reachable, because its grabs would see only the keys of X windows.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "src/platform/env.h"
#include "src/platform/hotkeys.h"

namespace vo::platform {

// Why the session has no global keys ("Wayland session", "no X11 display ..."), or
// nothing when X11 grabs can work.
std::optional<std::string> global_keys_unavailable(const Environment& env);

// An X11 registrar on a connection of its own; the error names why none could be made.
std::expected<std::unique_ptr<HotkeyRegistrar>, std::string> open_x11_hotkeys();

// The registrar for this session: X11 where it can work, else the refusing one (the reason
// is logged once per process as a warning under `vaelmor_overlay_lib::hotkeys`).
std::unique_ptr<HotkeyRegistrar> open_session_hotkeys(const Environment& env);

// Key states from XQueryKeymap and the pointer's button mask, on a connection of its own. The
// core protocol's mask holds buttons 1 to 5 only; the side buttons (8 and 9) are read from
// XInput2's pointer query, and are not readable where the server lacks XInput2.
std::expected<std::unique_ptr<KeyState>, std::string> open_x11_key_state();
// The key states of this session: X11 where global keys can work. In a Wayland session the
// X server (XWayland) sees only the keys of X windows, so no key state is offered there.
std::expected<std::unique_ptr<KeyState>, std::string> open_session_key_state(const Environment& env);

// The X button of a mouse virtual-key code (1 left, 3 right, 2 middle, 8 and 9 the side
// buttons), or 0 for a code that is no mouse button.
int x_button_for_vk(uint32_t vk);
// Whether an XInput2 button mask (bit n for button n, `mask_len` bytes) holds `button` down.
bool xi_mask_has_button(const unsigned char* mask, int mask_len, int button);

// The X keysym of a virtual-key code on a US layout, or 0 when it has none (mouse codes
// among them).
unsigned long keysym_for_vk(uint32_t vk);

}  // namespace vo::platform
