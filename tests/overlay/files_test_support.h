#pragma once
// Small helpers shared by the trail and waypoint file tests.
#include <mutex>
#include <string>
#include <vector>

#include "src/base/clock.h"
#include "src/base/log.h"

namespace vo::test {

// A clock standing at one wall-clock moment.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(int64_t unix_millis) : millis_(unix_millis) {}
  double monotonic_seconds() override { return 0; }
  int64_t unix_millis() override { return millis_; }
  void sleep_for(std::chrono::milliseconds) override {}
  void set(int64_t unix_millis) { millis_ = unix_millis; }

 private:
  int64_t millis_;
};

// 2025-05-01 18:15:07 UTC, shown as 20:15:07+02:00 with the test time zone.
inline constexpr int64_t kMay1st = 1746123307000;

// Fixes the local time zone to UTC+2 for the whole test program.
void use_test_time_zone();

// Collects warning records while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> warnings() const;

 private:
  static void sink(const log::Record& r, void* self);
  mutable std::mutex mutex_;
  std::vector<std::string> warnings_;
};

}  // namespace vo::test
