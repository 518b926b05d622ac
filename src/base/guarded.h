#pragma once
// A value with a lock of its own. Each part of the application state is one of these; the
// parts are taken one at a time (see app_state.h for the one permitted nesting).
// std::mutex has no poisoning: a holder that fails with an exception releases the lock on
// unwinding, and later users find the data as it was left.
#include <mutex>
#include <utility>

namespace vo {

template <class T>
class Guarded {
 public:
  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs `f` with the value under the lock and returns what `f` returns.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mu_);
    return std::forward<F>(f)(value_);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard lock(mu_);
    return std::forward<F>(f)(value_);
  }
  // A copy taken under the lock.
  T copy() const {
    std::lock_guard lock(mu_);
    return value_;
  }

 private:
  mutable std::mutex mu_;
  T value_;
};

}  // namespace vo
