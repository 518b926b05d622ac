#pragma once
// The injectable clock: every time reading or sleep that decides behaviour goes through it,
// so debounces, throttles, caches and tick loops can be tested without waiting.
#include <chrono>
#include <cstdint>

namespace vo {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic seconds since an arbitrary origin.
  virtual double monotonic_seconds() = 0;
  // Wall-clock milliseconds since 1970 (negative before 1970).
  virtual int64_t unix_millis() = 0;
  virtual void sleep_for(std::chrono::milliseconds d) = 0;
};

// The real clock of the process.
Clock& system_clock();

}  // namespace vo
