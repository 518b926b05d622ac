#pragma once
// Key combination text ("Ctrl+Shift+M", "Ctrl+Shift+F5", "F8") and its parser. The result uses
// the Windows modifier flags and virtual-key codes, which the hotkey layer and the
// push-to-talk poller understand on every platform.
#include <cstdint>
#include <optional>
#include <string_view>

namespace vo::core {

inline constexpr uint32_t MOD_ALT = 0x0001;
inline constexpr uint32_t MOD_CONTROL = 0x0002;
inline constexpr uint32_t MOD_SHIFT = 0x0004;
inline constexpr uint32_t MOD_WIN = 0x0008;
inline constexpr uint32_t MOD_NOREPEAT = 0x4000;

struct HotkeyCombo {
  uint32_t modifiers = 0;  // MOD_* flags, always with MOD_NOREPEAT
  uint32_t vk = 0;         // virtual-key code of the one non-modifier key
  bool operator==(const HotkeyCombo&) const = default;
};

// Parts split at "+", trimmed and lower-cased; modifier words alt, ctrl/control, shift,
// win/meta; key names (enter, f1..f24, vkXX, single characters, mouse1..mouse5, ...).
// None without a key, or when the text has a "+" but no modifier.
std::optional<HotkeyCombo> parse_hotkey_spec(std::string_view spec);

}  // namespace vo::core
