#pragma once
// The system clipboard as the position source reads it: a sequence number that changes
// whenever the clipboard's content changes, and the content as Unicode text.
#include <cstdint>
#include <string>

namespace vo::platform {

struct ClipboardRead {
  enum class Kind {
    CouldNotOpen,  // another program holds the clipboard (or did not answer in time): try again
    NoText,        // an image, files or nothing
    Text,
  };
  Kind kind = Kind::NoText;
  std::string text;  // UTF-8; invalid sequences replaced by U+FFFD

  static ClipboardRead could_not_open() { return {Kind::CouldNotOpen, {}}; }
  static ClipboardRead no_text() { return {Kind::NoText, {}}; }
  static ClipboardRead of_text(std::string t) { return {Kind::Text, std::move(t)}; }
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Changes (by at least one) with every change of the clipboard's content or owner;
  // wraps around at 2^32.
  virtual uint32_t sequence_number() = 0;
  virtual ClipboardRead read_text() = 0;
  // Returns once the sequence number differs from `seen`, for the one thread that watches
  // the clipboard. Where changes are not told as events it returns at once and the
  // watcher's own pause paces its checks.
  virtual void wait_for_change(uint32_t seen) { (void)seen; }
};

}  // namespace vo::platform
