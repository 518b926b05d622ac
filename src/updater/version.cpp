/*
 * Turns version texts into lists of numbers and compares them position by position, so "0.2.9" is
 * older than "0.2.40", which a text comparison would get wrong.
 */
#include "src/updater/version.h"

#include <algorithm>
#include <limits>

#include "core/text.h"

namespace vo::updater {

// A skipped piece leaves no gap: "v1.x.3" gives {1, 3}. Text without any number gives an empty
// list, which compares like "0".
std::vector<uint32_t> parse_version(std::string_view text) {
  // Unicode white space, as every other text rule of the program: a no-break space before
  // "1.0" must not hide the version.
  text = core::trim_white_space(text);
  while (text.starts_with('v')) text.remove_prefix(1);
  std::vector<uint32_t> out;
  size_t pos = 0;
  for (;;) {
    size_t dot = text.find('.', pos);
    std::string_view piece = text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    if (piece.starts_with('+')) piece.remove_prefix(1);
    bool ok = !piece.empty();
    uint64_t value = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      value = value * 10 + static_cast<uint64_t>(c - '0');
      // Testing after each digit keeps the 64-bit value far from overflow, however long the piece
      // is.
      if (value > std::numeric_limits<uint32_t>::max()) {
        ok = false;
        break;
      }
    }
    if (ok) out.push_back(static_cast<uint32_t>(value));
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return out;
}

bool version_less(std::string_view a, std::string_view b) {
  auto x = parse_version(a);
  auto y = parse_version(b);
  size_t n = std::max(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    // Padding with 0 makes "1.2" and "1.2.0" equal.
    uint32_t p = i < x.size() ? x[i] : 0;
    uint32_t q = i < y.size() ? y[i] : 0;
    if (p != q) return p < q;
  }
  return false;
}

}  // namespace vo::updater
