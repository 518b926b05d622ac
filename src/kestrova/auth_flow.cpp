/*
 * Turns a browser sign-in into a stored token and undoes it at sign-out. A link is cut into
 * scheme, host and query, its code is posted to the platform, and the token in the answer is saved
 * before the cached account state is dropped. The functions share the Session, whose `sign_in`
 * carries the pending state from `kestrova_login_url` to `parse_auth_deep_link`, so the login
 * address must be asked for before a link is accepted. `exchange_auth_code` takes a bare code and
 * needs no pending sign-in.
 */
#include "src/kestrova/auth_flow.h"

#include "src/base/log.h"
#include "src/kestrova/account.h"
#include "src/net/url.h"

namespace vo::kestrova {
namespace {

constexpr const char* kLinkTarget = "vaelmor_overlay_lib";

// ASCII only by explicit ranges; the C library's isalpha depends on the locale and could let other
// letters into a scheme.
bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Characters an opaque host may not hold.
bool forbidden_host_char(unsigned char c) {
  // Tabs, line breaks, "#", "?", "/" and "@" are already gone when `split_link` gets here; a ":"
  // can remain, as in "a:b:80", where only the last one is split off as the port.
  switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Holds copies, not views: `split_link` cuts the pieces out of a local string that dies when it
// returns.
struct LinkParts {
  std::string scheme;               // lower case
  std::optional<std::string> host;  // as written; none for a link without authority
  std::string query;                // without "?", "" when none
};

// The pieces of an absolute URL as a browser reads them, for a scheme that is not one of
// the web's own: leading and trailing blanks and controls dropped, tabs and line breaks
// removed, the scheme lower-cased, the host kept as written.
std::expected<LinkParts, std::string> split_link(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string s;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') s.push_back(c);

  size_t colon = s.find(':');
  if (s.empty() || !is_alpha(static_cast<unsigned char>(s[0])) || colon == std::string::npos)
    return std::unexpected("relative URL without a base");
  LinkParts out;
  // Everything before the first colon must be a scheme character, so "a/b:c" is refused here as
  // relative although it has a colon.
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::unexpected("relative URL without a base");
    // Lower-casing lets the scheme match `kLinkScheme` in any case; the host gets no such
    // treatment, so "AUTH" ends as "bad-host".
    out.scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  std::string_view rest = std::string_view(s).substr(colon + 1);
  // The fragment goes first, so that a "?" inside it is not taken for the start of the query:
  // "?code=a#?b" gives the query "code=a".
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  size_t q = rest.find('?');
  if (q != std::string_view::npos) {
    out.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // Without "//" the host stays unset, which `sign_in_code_from_link` answers with "bad-host"; the
  // query has been filled in by then.
  if (!rest.starts_with("//")) return out;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find('/'));
  bool had_userinfo = false;
  // The last "@" ends the user part, so "a@b@auth" has the host "auth".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
    had_userinfo = true;
  }
  std::string_view host = authority;
  // The port is checked and then dropped: "auth:80" gives the host "auth", and an empty port as in
  // "auth:" passes. A bracketed host is left out because its own colons would be read as a port.
  if (size_t pc = authority.rfind(':'); pc != std::string_view::npos && !authority.starts_with("[")) {
    std::string_view port = authority.substr(pc + 1);
    host = authority.substr(0, pc);
    // At most five digits keep `value` below 100000, so the sum cannot overflow; "65536" passes
    // here and fails the range check below.
    if (port.size() > 5) return std::unexpected("invalid port number");
    unsigned value = 0;
    for (char c : port) {
      if (!is_digit(static_cast<unsigned char>(c))) return std::unexpected("invalid port number");
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::unexpected("invalid port number");
    if (host.empty()) return std::unexpected("empty host");
  }
  if (host.empty() && had_userinfo) return std::unexpected("empty host");
  if (host.starts_with("[")) return std::unexpected("invalid IPv6 address");
  for (char c : host)
    if (forbidden_host_char(static_cast<unsigned char>(c))) return std::unexpected("invalid domain character");
  out.host = std::string(host);
  return out;
}

// The answer's text with the code blanked out, for a platform that repeats it back.
std::string without_code(std::string text, std::string_view code) {
  // Needed for more than short codes: an empty code would match at every position, and since each
  // pass inserts text the loop would never end. A link with "code" but no value does yield an
  // empty code.
  if (code.size() < 3) return text;
  // The search goes on 10 characters later, the length of "[redacted]", so inserted text is not
  // searched again.
  for (size_t pos = text.find(code); pos != std::string::npos; pos = text.find(code, pos + 10))
    text.replace(pos, code.size(), "[redacted]");
  return text;
}

// Changes nothing in the session's sign-in, token or cache, which is why `parse_auth_deep_link`
// can run it before it claims the pending sign-in.
std::expected<ExchangeResponse, std::string> request_exchange(Session& session, std::string_view code) {
  json::Ordered body = json::Ordered::object();
  body["code"] = std::string(code);
  // Neither the bearer nor the version header: the caller has no token yet.
  PlatformCall call{.method = "POST", .path = std::string(kExchangePath), .version_header = false,
                    .json_text = json::write(body)};
  auto res = platform_send(session.http, call);
  if (!res) return std::unexpected(res.error());
  if (!res->ok()) {
    if (res->body.empty()) return std::unexpected("login-failed");
    return std::unexpected(without_code(std::move(res->body), code));
  }
  auto answer = read_exchange_response(res->body);
  // A fixed text replaces the reader's own, so nothing of a body that may hold a token gets into
  // the error.
  if (!answer) return std::unexpected(std::string(kDecodeError));
  return std::move(*answer);
}

std::expected<AuthState, std::string> store_exchange(Session& session, ExchangeResponse answer) {
  // The save comes first: if it fails, the cached state stays and nothing is rung, as if no
  // exchange had happened.
  if (auto saved = save_platform_token(session.tokens, answer.token); !saved) return std::unexpected(saved.error());
  clear_auth_cache(session);
  // Rung after the cache is cleared, so that whoever reacts to it does not meet the state from
  // before the sign-in.
  session.token_saved.ring();
  AuthState state;
  state.logged_in = true;
  state.guild_member = true;  // not asked here: the next account request answers it
  state.on_kestrova_server = false;
  state.user = std::move(answer.user);
  return state;
}

}  // namespace

std::string login_page_url(std::string_view base_url) { return std::string(base_url) + std::string(kLoginPath); }

std::string kestrova_login_url(Session& session) {
  // The monotonic clock keeps the pending time independent of changes to the system's date; later
  // checks must use the same clock.
  session.sign_in.begin(session.clock.monotonic_seconds());
  return login_page_url(session.http.base_url);
}

std::expected<std::string, std::string> sign_in_code_from_link(std::string_view url) {
  auto parts = split_link(url);
  if (!parts) return std::unexpected(parts.error());
  if (parts->scheme != kLinkScheme) return std::unexpected("bad-scheme");
  if (!parts->host || *parts->host != "auth") return std::unexpected("bad-host");
  std::string_view query = parts->query;
  // Pairs are read left to right and names are decoded before the comparison. "x=1&code=a%2Bb"
  // skips the first pair and gives "a+b"; empty pairs, as in "&&", are passed over.
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string name = net::percent_decode(pair.substr(0, eq), true);
    if (name != "code") continue;
    // The first "code" decides, even without a value: "code&code=x" gives an empty string, not
    // "missing-code" and not "x".
    return eq == std::string_view::npos ? std::string() : net::percent_decode(pair.substr(eq + 1), true);
  }
  return std::unexpected("missing-code");
}

std::expected<AuthState, std::string> exchange_auth_code(Session& session, std::string_view code) {
  auto answer = request_exchange(session, code);
  if (!answer) return std::unexpected(answer.error());
  auto state = store_exchange(session, std::move(*answer));
  // Cancelled only after the token is stored; after a failed save a link can still complete the
  // sign-in.
  if (state) session.sign_in.cancel();  // a sign-in this run began is complete now
  return state;
}

std::expected<AuthState, std::string> parse_auth_deep_link(Session& session, std::string_view url) {
  // A first look that claims nothing: it spares the request when no sign-in waits, and a bad link
  // or a failed exchange leaves the sign-in pending for another try.
  if (!session.sign_in.pending(session.clock.monotonic_seconds())) return std::unexpected(std::string(kNoSignInPending));
  auto code = sign_in_code_from_link(url);
  if (!code) return std::unexpected(code.error());
  auto answer = request_exchange(session, *code);
  if (!answer) return std::unexpected(answer.error());
  // Taken only now, after the exchange: of two links racing for one sign-in, one stores.
  auto began = session.sign_in.finish(session.clock.monotonic_seconds());
  // The link that lost the race, or whose time ran out during the request, ends here and its token
  // is dropped unsaved.
  if (!began) return std::unexpected(std::string(kNoSignInPending));
  auto state = store_exchange(session, std::move(*answer));
  if (!state) session.sign_in.resume(*began);  // not signed in after all: the sign-in still waits
  return state;
}

std::expected<AuthState, std::string> sign_in_from_link(Session& session, std::string_view url) {
  auto exchanged = parse_auth_deep_link(session, url);
  if (!exchanged) return exchanged;
  // Forced, because the exchange's state merely assumes guild membership and must not be answered
  // from a cache.
  AccountAnswer answer = ask_platform_me(session, true);
  switch (answer.source) {
    case AccountSource::Answer:
    case AccountSource::Refusal:
      return std::move(answer.state);
    case AccountSource::NoToken:
      // The token was stored a moment ago, so its absence means it was removed in between; a fresh
      // cached state tells why, and without one the plain signed-out state is returned.
      if (auto refused = session.account.fresh(session.clock.monotonic_seconds())) return std::move(*refused);
      return std::move(answer.state);
    case AccountSource::Cache:
    case AccountSource::FallBack:
      break;
  }
  return exchanged;
}

void handle_sign_in_link(Session& session, std::string_view url, const std::function<void(const AuthState&)>& changed) {
  auto state = parse_auth_deep_link(session, url);
  if (state) {
    if (changed) changed(*state);
    return;
  }
  // Compared by text, since both kinds of failure arrive as a string; changing how
  // `kNoSignInPending` is returned would move this case to the general warning.
  if (state.error() == kNoSignInPending) {
    VO_WARN(kLinkTarget, "deep-link auth ignored: no sign-in pending");
    return;
  }
  VO_WARN(kLinkTarget, "deep-link auth failed: {}", state.error());
}

std::expected<void, std::string> platform_logout(Session& session) {
  // The token has to be read and sent before the deletion below, because it is the bearer that
  // tells the platform which sign-in to end.
  if (auto token = load_platform_token(session.tokens)) {
    PlatformCall call{.method = "POST", .path = std::string(kLogoutPath), .bearer = *token,
                      .version_header = false, .timeout = session.http.logout_timeout};
    (void)platform_send(session.http, call);  // whatever the platform says, the local sign-out goes on
  }
  if (auto deleted = delete_platform_token(session.tokens); !deleted) return std::unexpected(deleted.error());
  clear_auth_cache(session);
  return {};
}

}  // namespace vo::kestrova
