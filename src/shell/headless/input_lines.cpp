#include "src/shell/headless/input_lines.h"

#include <unistd.h>

#include <cerrno>

namespace vo::shell {
namespace {
constexpr size_t kBlock = 1 << 16;
}

bool InputLines::fill() {
  if (ended_) return false;
  // What was taken already goes first, so the buffer holds at most one line and a block.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  size_t had = buffer_.size();
  buffer_.resize(had + kBlock);
  ssize_t n;
  do {
    n = ::read(fd_, buffer_.data() + had, kBlock);
  } while (n < 0 && errno == EINTR);
  buffer_.resize(had + (n > 0 ? static_cast<size_t>(n) : 0));
  if (n <= 0) ended_ = true;
  return n > 0;
}

std::optional<InputLine> InputLines::next() {
  size_t scanned = start_;
  bool skipping = false;  // the line is past the bound: its bytes are dropped as they come
  for (;;) {
    size_t nl = buffer_.find('\n', scanned);
    if (nl != std::string::npos) {
      InputLine line;
      line.too_long = skipping || nl - start_ > max_line_;
      if (!line.too_long) line.text.assign(buffer_, start_, nl - start_);
      start_ = nl + 1;
      return line;
    }
    if (skipping || buffer_.size() - start_ > max_line_) {
      skipping = true;
      buffer_.clear();
      start_ = 0;
    }
    scanned = buffer_.size();
    size_t offset = start_;
    if (!fill()) {
      if (buffer_.size() == start_ && !skipping) return std::nullopt;
      InputLine line;
      line.too_long = skipping;
      if (!skipping) line.text.assign(buffer_, start_, std::string::npos);
      buffer_.clear();
      start_ = 0;
      return line;
    }
    scanned -= offset - start_;  // fill() moved the unread bytes to the front
  }
}

}  // namespace vo::shell
