/*
 * Keeps two pieces of sign-in state, the last account answer and the start of a pending sign-in,
 * each behind its own lock. Callers pass the time in, so the times given to one object must come
 * from the same clock.
 */
#include "src/kestrova/session.h"

namespace vo::kestrova {

std::optional<AuthState> AccountCache::fresh(double now) const {
  std::lock_guard lock(mu_);
  if (!entry_) return std::nullopt;
  double age = now - entry_->first;
  if (age < 60.0) return entry_->second;  // whole seconds at most 59: 59.99 s still counts
  return std::nullopt;
}

std::optional<AuthState> AccountCache::last_positive() const {
  std::lock_guard lock(mu_);
  if (entry_ && entry_->second.logged_in && entry_->second.guild_member) return entry_->second;
  return std::nullopt;
}

void AccountCache::store(double now, AuthState state) {
  std::lock_guard lock(mu_);
  entry_.emplace(now, std::move(state));
}

void AccountCache::clear() {
  std::lock_guard lock(mu_);
  entry_.reset();
}

std::optional<double> AccountCache::stored_at() const {
  std::lock_guard lock(mu_);
  if (!entry_) return std::nullopt;
  return entry_->first;
}

void PendingSignIn::begin(double now) {
  std::lock_guard lock(mu_);
  started_ = now;
}

bool PendingSignIn::pending(double now) const {
  std::lock_guard lock(mu_);
  // Both ends count: begun at 100, a sign-in is pending at 1000 but not at 1001. A time before the
  // start is refused as well.
  return started_ && now - *started_ <= kLifetimeSeconds && now >= *started_;
}

std::optional<double> PendingSignIn::finish(double now) {
  std::lock_guard lock(mu_);
  std::optional<double> was;
  if (started_ && now - *started_ <= kLifetimeSeconds && now >= *started_) was = started_;
  // Cleared even when the sign-in had expired, so a second call finds nothing to take.
  started_.reset();
  return was;
}

void PendingSignIn::resume(double started) {
  std::lock_guard lock(mu_);
  if (!started_) started_ = started;
}

void PendingSignIn::cancel() {
  std::lock_guard lock(mu_);
  started_.reset();
}

}  // namespace vo::kestrova
