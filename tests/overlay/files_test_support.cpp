#include "tests/overlay/files_test_support.h"

#include <cstdlib>
#include <ctime>

namespace vo::test {

void use_test_time_zone() {
  ::setenv("TZ", "UTC-2", 1);
  ::tzset();
}

LogCapture::LogCapture() { log::set_test_sink(&LogCapture::sink, this); }
LogCapture::~LogCapture() { log::set_test_sink(nullptr, nullptr); }

void LogCapture::sink(const log::Record& r, void* self) {
  auto* capture = static_cast<LogCapture*>(self);
  if (r.level != log::Level::Warn) return;
  std::lock_guard lock(capture->mutex_);
  capture->warnings_.push_back(r.target + " " + r.message);
}

std::vector<std::string> LogCapture::warnings() const {
  std::lock_guard lock(mutex_);
  return warnings_;
}

}  // namespace vo::test
