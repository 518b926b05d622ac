#pragma once
// System-wide key combinations and key states.
//
// A `HotkeyRegistrar` belongs to the one thread that makes it: that thread registers,
// waits for presses and unregisters. Only `wake` may be called from other threads; it ends
// the current and every later wait, so a thread asked to stop before it began waiting
// still stops. Combinations use the Windows modifier flags and virtual-key codes of
// core/hotkey_spec.h on every platform.
//
// A registration fails when the combination cannot be bound: another program holds it,
// this registrar already holds it under another identifier, the key has no counterpart on
// this keyboard, or the session offers no global keys at all (Wayland, no display).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vo::platform {

class HotkeyRegistrar {
 public:
  virtual ~HotkeyRegistrar() = default;
  // True when the combination is now held under `id`.
  virtual bool register_hotkey(int32_t id, uint32_t modifiers, uint32_t vk) = 0;
  // Releases what `id` holds; an unknown id is ignored.
  virtual void unregister_hotkey(int32_t id) = 0;
  // Blocks until a registered combination is pressed (its id) or the registrar is woken
  // (none). A key held down reports one press only: auto-repeat never repeats a hotkey.
  virtual std::optional<int32_t> wait_hotkey() = 0;
  // Any thread: ends the waiting for good.
  virtual void wake() = 0;
};

// Makes a registrar for the calling thread. Never empty: where no global keys exist the
// registrar refuses every registration and only waits to be woken.
using HotkeyRegistrarFactory = std::function<std::unique_ptr<HotkeyRegistrar>()>;

// Whether keys and mouse buttons are held down right now (the push-to-talk poller).
class KeyState {
 public:
  virtual ~KeyState() = default;
  // `vk` is a virtual-key code; the mouse codes 0x01, 0x02, 0x04, 0x05, 0x06 are the left,
  // right, middle and the two side buttons. Unknown codes are never down.
  virtual bool is_down(uint32_t vk) = 0;
  // Whether `is_down` can see the code at all: a session may not report every mouse button.
  virtual bool readable(uint32_t vk) {
    (void)vk;
    return true;
  }
};

// A registrar that refuses every registration, for sessions without global keys.
std::unique_ptr<HotkeyRegistrar> make_unavailable_registrar();

}  // namespace vo::platform
