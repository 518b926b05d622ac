/*
 * Walks the text once, part by part, gathering modifier words into a bit mask and keeping one key
 * code. Each part goes through a chain of tests in a fixed order: modifier words, named keys, hex
 * codes, single characters, then function keys. A later key replaces an earlier one, so "a+ctrl+b"
 * yields B with Ctrl. Whether the result is usable is decided after the loop.
 */
#include "core/hotkey_spec.h"

#include "core/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace vo::core {
namespace {

// A literal "+" always splits the text, so that key can only be given by a name or a code.
constexpr std::array<std::pair<std::string_view, uint32_t>, 23> kKeyNames{{
    {"backspace", 0x08}, {"tab", 0x09},      {"enter", 0x0D},  {"return", 0x0D}, {"escape", 0x1B},
    {"space", 0x20},     {"pageup", 0x21},   {"pagedown", 0x22}, {"end", 0x23},  {"home", 0x24},
    {"left", 0x25},      {"up", 0x26},       {"right", 0x27},  {"down", 0x28},   {"insert", 0x2D},
    {"delete", 0x2E},    {"plus", 0xBB},     {"minus", 0xBD},  {"mouse1", 0x01}, {"mouse2", 0x02},
    {"mouse3", 0x04},    {"mouse4", 0x05},   {"mouse5", 0x06},
}};


// U8_NEXT gives a negative value for broken UTF-8, and an index short of the end means more than
// one character.
std::optional<uint32_t> single_code_point(std::string_view s) {
  auto bytes = reinterpret_cast<const uint8_t*>(s.data());
  int32_t length = static_cast<int32_t>(s.size());
  if (length == 0) return std::nullopt;
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(bytes, i, length, c);
  if (c < 0 || i != length) return std::nullopt;
  return static_cast<uint32_t>(c);
}

// Capitals need no case here, since the part is already lower-cased.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<HotkeyCombo> parse_hotkey_spec(std::string_view spec) {
  const bool has_plus = spec.find('+') != std::string_view::npos;
  uint32_t modifiers = 0;
  std::optional<uint32_t> key;

  size_t start = 0;
  // `<=` lets a trailing "+" yield one last empty part; the step to size + 1 ends the loop.
  while (start <= spec.size()) {
    size_t plus = spec.find('+', start);
    std::string_view raw = spec.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    start = plus == std::string_view::npos ? spec.size() + 1 : plus + 1;

    const std::string part = to_lower(trim_white_space(raw));
    if (part.empty()) continue;

    if (part == "alt") {
      modifiers |= MOD_ALT;
    } else if (part == "ctrl" || part == "control") {
      modifiers |= MOD_CONTROL;
    } else if (part == "shift") {
      modifiers |= MOD_SHIFT;
    } else if (part == "win" || part == "meta") {
      modifiers |= MOD_WIN;
    } else if (auto named = std::find_if(kKeyNames.begin(), kKeyNames.end(),
                                         [&](const auto& entry) { return entry.first == part; });
               named != kKeyNames.end()) {
      key = named->second;
    } else if (part.size() == 4 && part.starts_with("vk")) {
      // "vk4d" gives 4 * 16 + 13 = 77, the code of M.
      int hi = hex_value(part[2]);
      int lo = hex_value(part[3]);
      if (hi >= 0 && lo >= 0) {
        key = static_cast<uint32_t>(hi * 16 + lo);
      } else {
        key.reset();  // an unreadable code cancels any key named before it
      }
    } else if (auto cp = single_code_point(part)) {
      // Letter codes are those of the capitals: "m" (0x6D) becomes 0x4D.
      key = (*cp >= 'a' && *cp <= 'z') ? *cp - 'a' + 'A' : *cp;
    } else if (part.size() > 1 && part[0] == 'f' &&
               part.find_first_not_of("0123456789", 1) == std::string::npos) {
      uint64_t n = 0;
      bool overflow = false;
      for (size_t i = 1; i < part.size() && !overflow; ++i) {
        n = n * 10 + static_cast<uint64_t>(part[i] - '0');
        // Stopping past 32 bits keeps the next multiplication from wrapping to a small,
        // valid-looking number.
        overflow = n > 0xFFFFFFFFull;
      }
      // F1 is 112, so "f5" gives 5 + 111 = 116.
      if (!overflow && n >= 1 && n <= 24) key = static_cast<uint32_t>(n + 111);
    }
    // Anything else (esc, numpad1, capslock, f1x) is ignored.
  }

  if (!key) return std::nullopt;
  if (modifiers == 0 && has_plus) return std::nullopt;
  return HotkeyCombo{modifiers | MOD_NOREPEAT, *key};
}

}  // namespace vo::core
