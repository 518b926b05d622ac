#pragma once
// The headless shell's input lines, read from a file descriptor in large blocks: a line of
// megabytes (a whole trail raised as a page's event) comes in a few reads instead of one
// call per byte, and a line past the bound is skipped to its end, not held.
#include <cstddef>
#include <optional>
#include <string>

namespace vo::shell {

struct InputLine {
  std::string text;        // without its line feed
  bool too_long = false;   // the line was longer than the bound; `text` is empty
};

class InputLines {
 public:
  static constexpr size_t kMaxLine = size_t{64} << 20;

  explicit InputLines(int fd, size_t max_line = kMaxLine) : fd_(fd), max_line_(max_line) {}

  // The next line; none at the end of input (or on a read error). A last line without a
  // line feed still counts.
  std::optional<InputLine> next();

 private:
  bool fill();  // reads one more block after what is buffered; false at the end of input

  int fd_;
  size_t max_line_;
  std::string buffer_;
  size_t start_ = 0;  // where the next line begins in `buffer_`
  bool ended_ = false;
};

}  // namespace vo::shell
