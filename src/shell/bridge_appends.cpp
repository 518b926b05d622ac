#include "src/shell/bridge_appends.h"

#include <cstddef>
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

}  // namespace

std::optional<std::string> append_delta(std::string_view base, std::string_view next) {
  std::vector<Frame> frames;
  bool in_text = false, escaped = false;
  size_t text_start = 0;
  std::string_view last_text;
  char last_mark = 0;  // the last character outside texts that is not spacing
  std::string out = "[";
  size_t i = 0, j = 0;
  while (i < base.size() || j < next.size()) {
    if (i < base.size() && j < next.size() && base[i] == next[j]) {
      const char c = base[i];
      if (in_text) {
        if (escaped) escaped = false;
        else if (c == '\\') escaped = true;
        else if (c == '"') {
          in_text = false;
          last_text = base.substr(text_start, i - text_start);
          last_mark = c;
        }
      } else {
        switch (c) {
          case '"':
            in_text = true;
            text_start = i + 1;
            break;
          case '[':
          case '{':
            frames.push_back(Frame{c == '[', 0, {}});
            break;
          case ']':
          case '}':
            if (frames.empty()) return std::nullopt;
            frames.pop_back();
            break;
          case ',':
            if (!frames.empty() && frames.back().array) ++frames.back().index;
            break;
          case ':':
            if (!frames.empty() && !frames.back().array) frames.back().key = last_text;
            break;
          default:
            break;
        }
        if (!in_text && !space(c)) last_mark = c;
      }
      ++i;
      ++j;
      continue;
    }
    // Where the texts part, `base` must close an array that `next` goes on with.
    if (in_text || i >= base.size() || j >= next.size() || base[i] != ']' || frames.empty() || !frames.back().array)
      return std::nullopt;
    size_t k = j;
    if (last_mark != '[') {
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
    write_path(out, frames);
    out.append(next.substr(start, k - start));
    out += "]}";
    j = k;  // at the ']' both texts close the array with
  }
  if (in_text || !frames.empty()) return std::nullopt;
  out.push_back(']');
  return out;
}

}  // namespace vo::shell
