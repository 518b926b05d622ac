#pragma once
// The account state and the access rule built on it.
//
// The platform says, for the holder of the stored token, whether the user is signed in, a
// member of the community's guild and on its game server now ("GET /auth/desktop/me"). The
// last answer is kept for 60 s. While the platform cannot be reached the last positive
// answer stands (with the failure in `error`); a 401 or a guild refusal deletes the token
// and takes access away at once.
#include <string>

#include "src/kestrova/records.h"
#include "src/kestrova/session.h"

namespace vo::kestrova {

inline constexpr std::string_view kAccountPath = "/auth/desktop/me";

// Never fails: failures are carried in `error` ("session-expired", "guild-required", the
// answer's body, "HTTP 403", "me-failed" or the transport description). Without a token the
// signed-out state comes back at once, no request made and the cache left alone. Unless
// `force`, a cached answer younger than 60 s is returned as it is.
AuthState fetch_platform_me(Session& session, bool force);

// Where an account state came from: no token (no request), the cache, the platform's
// answer, its refusal (401 or guild: the token is gone now), or the fall-back while the
// platform gave no usable answer.
enum class AccountSource { NoToken, Cache, Answer, Refusal, FallBack };
struct AccountAnswer {
  AuthState state;
  AccountSource source = AccountSource::NoToken;
};
// `fetch_platform_me` with the origin of its state.
AccountAnswer ask_platform_me(Session& session, bool force);

// `fetch_platform_me` for a caller that does not announce every answer itself: a refusal
// met here is announced once through the session's announcer, so every page learns at once
// that the token is gone.
AuthState fetch_platform_me_announcing_refusal(Session& session, bool force);

void clear_auth_cache(Session& session);

// Signed in and a member of the guild. Costs a token read and a lock while the cache is
// fresh; otherwise one account request on the calling thread.
bool platform_access_allowed(Session& session);
// The user's character is on the platform's game server now; same road as the access rule.
bool platform_on_game_server(Session& session);

// The command body of `kestrova_auth_state`: the state as JSON text.
std::string kestrova_auth_state(Session& session, bool force_refresh);

}  // namespace vo::kestrova
