/*
 * Finds the display mode in ini text by scanning it line by line without copying, then turns the
 * value into a number. The file reader loads the bytes whole, requires valid UTF-8 and hands them
 * to the text scanner, which relies on the trimming and number helpers. A failure at any of these
 * steps comes back as an empty result.
 */
#include "src/platform/game_settings.h"

#include "src/platform/utf8.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace vo::platform {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<int32_t> parse_i32(std::string_view v) {
  if (v.empty()) return std::nullopt;
  bool neg = false;
  if (v.front() == '+' || v.front() == '-') {
    neg = v.front() == '-';
    v.remove_prefix(1);
  }
  if (v.empty()) return std::nullopt;
  int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
    // Stopping above 2147483648 keeps n far from int64 overflow however many digits follow. That
    // one value past INT32_MAX is let through so "-2147483648" can still be negated into range; a
    // positive 2147483648 fails the check below.
    if (n > static_cast<int64_t>(INT32_MAX) + 1) return std::nullopt;
  }
  if (neg) n = -n;
  if (n < INT32_MIN || n > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(n);
}

}  // namespace

std::optional<int32_t> fullscreen_mode_from_text(std::string_view text) {
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (trim(line.substr(0, eq)) != "FullscreenMode") continue;
    // The first match decides: "FullscreenMode=x" followed by "FullscreenMode=1" gives an empty
    // result, not 1.
    return parse_i32(trim(line.substr(eq + 1)));
  }
  return std::nullopt;
}

std::optional<int32_t> read_fullscreen_mode(const std::filesystem::path& ini_path) {
  std::ifstream in(ini_path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  const std::string text = ss.str();
  if (!is_valid_utf8(text)) return std::nullopt;
  return fullscreen_mode_from_text(text);
}

}  // namespace vo::platform
