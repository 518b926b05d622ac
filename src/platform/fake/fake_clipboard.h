#pragma once
// A scripted clipboard for tests: every change bumps the sequence number; while busy the
// clipboard cannot be opened. Safe to drive from the test while a poller thread reads.
#include <mutex>

#include "src/platform/clipboard.h"

namespace vo::platform {

class FakeClipboard : public Clipboard {
 public:
  void set_text(std::string text) {
    std::lock_guard lock(mu_);
    content_ = ClipboardRead::of_text(std::move(text));
    ++seq_;
  }
  // An image, files, or an emptied clipboard.
  void set_non_text() {
    std::lock_guard lock(mu_);
    content_ = ClipboardRead::no_text();
    ++seq_;
  }
  // Another program holds the clipboard open.
  void set_busy(bool busy) {
    std::lock_guard lock(mu_);
    busy_ = busy;
  }
  int reads() const {
    std::lock_guard lock(mu_);
    return reads_;
  }

  uint32_t sequence_number() override {
    std::lock_guard lock(mu_);
    return seq_;
  }
  ClipboardRead read_text() override {
    std::lock_guard lock(mu_);
    ++reads_;
    if (busy_) return ClipboardRead::could_not_open();
    return content_;
  }

 private:
  mutable std::mutex mu_;
  uint32_t seq_ = 1;
  bool busy_ = false;
  int reads_ = 0;
  ClipboardRead content_ = ClipboardRead::no_text();
};

}  // namespace vo::platform
