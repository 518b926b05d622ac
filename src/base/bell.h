#pragma once
// A change count that threads sleep on. A loop with nothing to do until something changes
// reads the count, checks its condition, and waits for the count to move; whoever makes
// such a change rings. A ring between the read and the wait ends the wait at once, so no
// change is missed, and a ring that changed nothing for a waiter only costs it one check.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vo {

class Bell {
 public:
  uint64_t count() const {
    std::lock_guard lock(mu_);
    return count_;
  }
  void ring() {
    {
      std::lock_guard lock(mu_);
      ++count_;
    }
    cv_.notify_all();
  }
  // Returns once the count differs from `seen`.
  void wait_past(uint64_t seen) const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return count_ != seen; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  uint64_t count_ = 0;
};

}  // namespace vo
