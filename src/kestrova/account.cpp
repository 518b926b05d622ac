#include "src/kestrova/account.h"

namespace vo::kestrova {
namespace {

bool is_guild_refusal(int status, std::string_view body) {
  return status == 403 && (body.find("GUILD_MEMBERSHIP_REQUIRED") != std::string_view::npos ||
                           body.find("guild-required") != std::string_view::npos);
}

// The platform did not give a fresh answer: the last positive state of any age stands,
// with the reason; otherwise signed out with the reason. The cache is not changed.
AuthState fall_back(Session& session, std::string error) {
  if (auto last = session.account.last_positive()) {
    last->error = std::move(error);
    return *last;
  }
  return signed_out_state(std::move(error));
}

AuthState keep(Session& session, AuthState state) {
  session.account.store(session.clock.monotonic_seconds(), state);
  return state;
}

template <class Pick>
bool ask_rule(Session& session, Pick pick) {
  if (!load_platform_token(session.tokens)) return false;
  if (auto cached = session.account.fresh(session.clock.monotonic_seconds())) return pick(*cached);
  return pick(fetch_platform_me_announcing_refusal(session, false));
}

AccountAnswer from(AuthState state, AccountSource source) { return AccountAnswer{std::move(state), source}; }

}  // namespace

AccountAnswer ask_platform_me(Session& session, bool force) {
  using enum AccountSource;
  auto token = load_platform_token(session.tokens);
  if (!token) return from(signed_out_state(), NoToken);
  if (!force) {
    if (auto cached = session.account.fresh(session.clock.monotonic_seconds())) return from(*cached, Cache);
  }

  auto res = platform_get(session.http, kAccountPath, *token);
  if (!res) return from(fall_back(session, res.error()), FallBack);

  if (res->status == 401 || res->status == 403) {
    if (res->status == 401 || is_guild_refusal(res->status, res->body)) {
      (void)delete_platform_token(session.tokens);  // its own failure changes nothing here
      session.account.clear();
      return from(keep(session, signed_out_state(res->status == 401 ? "session-expired" : "guild-required")), Refusal);
    }
    return from(fall_back(session, res->body.empty() ? "HTTP 403" : res->body), FallBack);
  }
  if (res->ok()) {
    auto state = read_auth_state(res->body);
    if (!state) return from(fall_back(session, std::string(kDecodeError)), FallBack);
    return from(keep(session, std::move(*state)), Answer);
  }
  // The whole body is in hand once the call returned, so "me-failed" (a body that cannot
  // be read) never arises from this client.
  return from(fall_back(session, res->body), FallBack);
}

AuthState fetch_platform_me(Session& session, bool force) { return ask_platform_me(session, force).state; }

AuthState fetch_platform_me_announcing_refusal(Session& session, bool force) {
  AccountAnswer answer = ask_platform_me(session, force);
  if (answer.source == AccountSource::Refusal && session.announce) session.announce(answer.state);
  return std::move(answer.state);
}

void clear_auth_cache(Session& session) { session.account.clear(); }

bool platform_access_allowed(Session& session) {
  return ask_rule(session, [](const AuthState& s) { return s.logged_in && s.guild_member; });
}

bool platform_on_game_server(Session& session) {
  return ask_rule(session, [](const AuthState& s) { return s.on_kestrova_server; });
}

std::string kestrova_auth_state(Session& session, bool force_refresh) {
  return write_auth_state(fetch_platform_me_announcing_refusal(session, force_refresh));
}

}  // namespace vo::kestrova
