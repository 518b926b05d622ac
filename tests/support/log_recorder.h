#pragma once
// Records every log record (all levels) while alive.
#include <mutex>
#include <string>
#include <vector>

#include "src/base/log.h"

namespace vo::test {

class LogRecorder {
 public:
  LogRecorder() { log::set_test_sink(&LogRecorder::sink, this); }
  ~LogRecorder() { log::set_test_sink(nullptr, nullptr); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  std::vector<log::Record> records() {
    std::lock_guard lock(mu_);
    return records_;
  }
  // Messages of the given level and target, in order.
  std::vector<std::string> messages(log::Level level, const std::string& target) {
    std::vector<std::string> out;
    for (auto& r : records())
      if (r.level == level && r.target == target) out.push_back(r.message);
    return out;
  }
  // Warning records as "target message", in order.
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (auto& r : records())
      if (r.level == log::Level::Warn) out.push_back(r.target + " " + r.message);
    return out;
  }
  // True when any record's message contains `text`.
  bool any_contains(const std::string& text) {
    for (auto& r : records())
      if (r.message.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  static void sink(const log::Record& r, void* user) {
    auto* self = static_cast<LogRecorder*>(user);
    std::lock_guard lock(self->mu_);
    self->records_.push_back(r);
  }
  std::mutex mu_;
  std::vector<log::Record> records_;
};

}  // namespace vo::test
