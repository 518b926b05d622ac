#pragma once
// A hand-driven clock: sleeping advances it at once and is recorded, so debounces,
// throttles and tick loops are tested without waiting.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "src/base/clock.h"

namespace vo::test {

class ManualClock final : public Clock {
 public:
  double monotonic_seconds() override { return mono_.load(); }
  // Follows the monotonic clock from 2023-11-14 unless pinned with set_unix_millis.
  int64_t unix_millis() override {
    if (pinned_) return unix_ms_.load();
    return kUnixOrigin + static_cast<int64_t>((mono_.load() - kMonoOrigin) * 1000);
  }
  void sleep_for(std::chrono::milliseconds d) override {
    if (on_sleep) on_sleep(d);
    {
      std::lock_guard lock(mu_);
      sleeps_.push_back(d);
    }
    advance(std::chrono::duration<double>(d).count());
  }
  void set(double seconds) { mono_.store(seconds); }
  void advance(double seconds) { mono_.store(mono_.load() + seconds); }
  void set_unix_millis(int64_t ms) {
    unix_ms_.store(ms);
    pinned_ = true;
  }
  std::vector<std::chrono::milliseconds> sleeps() {
    std::lock_guard lock(mu_);
    return sleeps_;
  }
  // Runs before each sleep is recorded (a test can act "during" the sleep).
  std::function<void(std::chrono::milliseconds)> on_sleep;

 private:
  static constexpr double kMonoOrigin = 1000.0;
  static constexpr int64_t kUnixOrigin = 1'700'000'000'000;
  std::atomic<double> mono_{kMonoOrigin};
  std::atomic<int64_t> unix_ms_{kUnixOrigin};
  std::atomic<bool> pinned_{false};
  std::mutex mu_;
  std::vector<std::chrono::milliseconds> sleeps_;
};

}  // namespace vo::test
