#pragma once
// The platform client's part of the running program: where requests go, where the token
// lives, the clock, the account-state cache and the sign-in this run has started. One per
// process, owned by the running application; a test builds a fresh one.
#include <functional>
#include <mutex>
#include <optional>

#include "src/base/bell.h"
#include "src/base/clock.h"
#include "src/kestrova/platform_http.h"
#include "src/kestrova/records.h"
#include "src/kestrova/token_store.h"

namespace vo::kestrova {

// The last account answer kept, with the monotonic time it was stored. Its own lock, held
// only to read or replace the pair, never across a request.
class AccountCache {
 public:
  // The cached state while its age in whole seconds (truncated) is at most 59.
  std::optional<AuthState> fresh(double now) const;
  // The cached state of any age when it says signed in and guild member.
  std::optional<AuthState> last_positive() const;
  void store(double now, AuthState state);
  void clear();
  // The stored time, for tests and diagnostics.
  std::optional<double> stored_at() const;

 private:
  mutable std::mutex mu_;
  std::optional<std::pair<double, AuthState>> entry_;
};

// A sign-in begun by asking for the login page address, waiting for the browser to hand
// back its code. Only while one is pending does a deep link's code get exchanged: any web
// page can open a sign-in link, and would otherwise sign the user in to another account.
class PendingSignIn {
 public:
  static constexpr double kLifetimeSeconds = 15 * 60;
  void begin(double now);
  bool pending(double now) const;
  // Ends the pending sign-in and answers when it began, or none when none was pending (so
  // exactly one exchange per sign-in is taken).
  std::optional<double> finish(double now);
  // Puts back a sign-in taken by `finish` whose token could not be stored, unless a newer
  // one began meanwhile.
  void resume(double started);
  void cancel();

 private:
  mutable std::mutex mu_;
  std::optional<double> started_;
};

struct Session {
  Session(PlatformHttp http, TokenStore tokens, Clock& clock)
      : http(std::move(http)), tokens(std::move(tokens)), clock(clock) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  PlatformHttp http;
  TokenStore tokens;
  Clock& clock;
  AccountCache account;
  PendingSignIn sign_in;
  // Emits "auth://changed" with a state (empty: nothing is told). Set once before any
  // thread of the program runs.
  std::function<void(const AuthState&)> announce;
  // Rung once a sign-in has stored its token: loops with nothing to do while no token is
  // stored sleep on it instead of looking for the file again and again.
  Bell token_saved;
};

}  // namespace vo::kestrova
