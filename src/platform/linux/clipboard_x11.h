#pragma once
// The X11 CLIPBOARD selection as a Clipboard.
//  - The sequence number counts the selection's owner changes that XFixes reports (a new
//    owner, the same owner setting it again, the owner's window or client going away). It
//    starts at 0 when the clipboard is opened, so a text that was there before is never
//    new. A watcher waits for those events instead of asking again and again.
//  - The text is the UTF8_STRING conversion, large transfers (INCR) included. An owner that
//    does not answer within the timeout stands for a clipboard that could not be opened; no
//    owner, or an owner that offers no text, is "no text".
#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "src/platform/clipboard.h"

namespace vo::platform {

struct X11ClipboardOptions {
  std::chrono::milliseconds timeout{500};
  size_t max_bytes = 4u << 20;  // longer texts are cut here (far beyond any reader's limit)
};

std::expected<std::unique_ptr<Clipboard>, std::string> open_x11_clipboard(X11ClipboardOptions options = {});

}  // namespace vo::platform
