/*
 * Implements Clock on the standard library: steady time for intervals, system time for Unix
 * milliseconds, and a sleep that blocks the calling thread.
 */
#include "src/base/clock.h"

#include <thread>

namespace vo {
namespace {

class SystemClock final : public Clock {
 public:
  double monotonic_seconds() override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  }
  int64_t unix_millis() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
  void sleep_for(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Clock& system_clock() {
  // Never deleted, so threads still running during process exit can keep using it.
  static SystemClock* c = new SystemClock;
  return *c;
}

}  // namespace vo
