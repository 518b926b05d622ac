#include "src/shell/bridge_appends.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

namespace vo::shell {
namespace {

constexpr size_t kNone = std::string_view::npos;

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the JSON value that starts at `i` (spacing before it allowed): the position of
// the ',', ']' or '}' that follows it, or none.
size_t skip_value(std::string_view t, size_t i) {
  int depth = 0;
  bool in_text = false, escaped = false, any = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (in_text) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_text = false;
      continue;
    }
    switch (c) {
      case '"':
        in_text = any = true;
        break;
      case '[':
      case '{':
        ++depth;
        any = true;
        break;
      case ']':
      case '}':
        if (depth == 0) return any ? i : kNone;
        --depth;
        break;
      case ',':
        if (depth == 0) return any ? i : kNone;
        break;
      default:
        if (!space(c)) any = true;
    }
  }
  return kNone;
}

// An array or object the scan is inside: for an array the index of its current element,
// for an object the key (as written, without quotes) of its current member.
struct Frame {
  bool array = false;
  size_t index = 0;
  std::string_view key;
};

void write_path(std::string& out, const std::vector<Frame>& frames) {
  out += "{\"path\":[";
  // The last frame is the array that grows; the others lead to it.
  for (size_t f = 0; f + 1 < frames.size(); ++f) {
    if (f > 0) out.push_back(',');
    if (frames[f].array) {
      out += std::to_string(frames[f].index);
    } else {
      out.push_back('"');
      out += frames[f].key;
      out.push_back('"');
    }
  }
  out += "],\"items\":[";
}

// The scan's state at a place of the text: inside a text or not, and the arrays and objects
// around it.
struct Scan {
  std::vector<Frame> frames;
  bool in_text = false, escaped = false;
  size_t text_start = 0;
  std::string_view last_text;
};

// Characters that change the scan's state; a long trail of numbers has few of them.
constexpr std::array<bool, 256> kMarks = [] {
  std::array<bool, 256> m{};
  for (unsigned char c : std::string_view("\"\\[]{},:")) m[c] = true;
  return m;
}();

// Moves the scan over t[i, end). False when the text cannot be JSON.
bool advance(Scan& s, std::string_view t, size_t i, size_t end) {
  if (s.escaped && i < end) {
    s.escaped = false;
    ++i;
  }
  for (; i < end; ++i) {
    const char c = t[i];
    if (!kMarks[static_cast<unsigned char>(c)]) continue;
    if (s.in_text) {
      if (c == '\\') {
        // The character after it is part of the text, whatever it is.
        if (i + 1 < end) ++i;
        else s.escaped = true;
      } else if (c == '"') {
        s.in_text = false;
        s.last_text = t.substr(s.text_start, i - s.text_start);
      }
      continue;
    }
    // A character after a backslash is never one of these outside a text.
    switch (c) {
      case '"':
        s.in_text = true;
        s.escaped = false;
        s.text_start = i + 1;
        break;
      case '[':
      case '{':
        s.frames.push_back(Frame{c == '[', 0, {}});
        break;
      case ']':
      case '}':
        if (s.frames.empty()) return false;
        s.frames.pop_back();
        break;
      case ',':
        if (!s.frames.empty() && s.frames.back().array) ++s.frames.back().index;
        break;
      case ':':
        if (!s.frames.empty() && !s.frames.back().array) s.frames.back().key = s.last_text;
        break;
      default:
        break;
    }
  }
  return true;
}

// How many bytes from the start of `a` and `b` are the same.
size_t same_prefix(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  constexpr size_t kBlock = 256;
  size_t k = 0;
  while (k + kBlock <= n && std::memcmp(a.data() + k, b.data() + k, kBlock) == 0) k += kBlock;
  while (k < n && a[k] == b[k]) ++k;
  return k;
}

}  // namespace

std::optional<std::string> append_delta(std::string_view base, std::string_view next) {
  Scan s;
  std::string out = "[";
  size_t i = 0, j = 0;
  for (;;) {
    const size_t same = same_prefix(base.substr(i), next.substr(j));
    if (!advance(s, base, i, i + same)) return std::nullopt;
    i += same;
    j += same;
    if (i == base.size() && j == next.size()) break;
    // Where the texts part, `base` must close an array that `next` goes on with.
    if (s.in_text || i >= base.size() || j >= next.size() || base[i] != ']' || s.frames.empty() ||
        !s.frames.back().array)
      return std::nullopt;
    size_t before = i;
    while (before > 0 && space(base[before - 1])) --before;
    const bool was_empty = before > 0 && base[before - 1] == '[';
    size_t k = j;
    if (!was_empty) {
      if (next[k] != ',') return std::nullopt;
      ++k;
    }
    const size_t start = k;
    for (;;) {
      k = skip_value(next, k);
      if (k == kNone) return std::nullopt;
      if (next[k] == ']') break;
      if (next[k] != ',') return std::nullopt;
      ++k;
    }
    if (out.size() > 1) out.push_back(',');
    write_path(out, s.frames);
    out.append(next.substr(start, k - start));
    out += "]}";
    j = k;  // at the ']' both texts close the array with
  }
  if (s.in_text || !s.frames.empty()) return std::nullopt;
  out.push_back(']');
  return out;
}

}  // namespace vo::shell
