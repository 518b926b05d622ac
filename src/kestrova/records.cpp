/*
 * Turns JSON text into the account records, and the user, account state and stored token back into
 * JSON. The text readers parse the whole document first, then pull keys through a RecordReader
 * that remembers a failure, so one check after the last key decides between record and error. The
 * user object has a single reader, shared by the account state, the code exchange and the public
 * user entry point. Nothing is kept between calls.
 */
#include "src/kestrova/records.h"

namespace vo::kestrova {
namespace {

// The whole document as one JSON value. A byte-order mark is no JSON whitespace, so it is
// refused here rather than skipped.
std::expected<json::Value, std::string> parse_document(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("expected value at line 1 column 1");
  return json::parse_for_records(text);
}

std::expected<AuthUser, std::string> read_user_record(const json::Value& v) {
  json::RecordReader r(v, "struct AuthUser");
  AuthUser u;
  r.req_string("id", u.id);
  r.req_string("displayName", u.display_name);
  r.opt_string("discordDisplayName", u.discord_display_name);
  r.opt_string("steamId", u.steam_id);
  r.opt_string("steamName", u.steam_name);
  // Absent reads false, but a null is a wrong kind: the optional reader would take it as
  // absent, so only a present key goes through the required one.
  if (r.ok() && v.contains("steamVerified")) r.req_bool("steamVerified", u.steam_verified);
  r.opt_string("avatarUrl", u.avatar_url);
  if (!r.ok()) return std::unexpected(*r.error());
  return u;
}


}  // namespace

// Sets only the error; the false flags and the empty user come from the defaults of AuthState, so
// changing a default there changes the signed-out state too.
AuthState signed_out_state(std::optional<std::string> error) {
  AuthState s;
  s.error = std::move(error);
  return s;
}

std::expected<AuthUser, std::string> read_auth_user(const json::Value& value) { return read_user_record(value); }

std::expected<AuthState, std::string> read_auth_state(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  json::RecordReader r(*doc, "struct AuthState");
  AuthState s;
  r.req_bool("loggedIn", s.logged_in);
  r.req_bool("guildMember", s.guild_member);
  r.req_bool("onKestrovaServer", s.on_kestrova_server);
  std::optional<json::Value> user;
  // A missing or null user leaves s.user empty and is no error, while a user that is present but
  // malformed fails the whole state.
  if (r.opt_value("user", user) && user) {
    auto u = read_user_record(*user);
    if (!u) return std::unexpected(u.error());
    s.user = std::move(*u);
  }
  r.opt_string("error", s.error);
  if (!r.ok()) return std::unexpected(*r.error());
  return s;
}

std::expected<ExchangeResponse, std::string> read_exchange_response(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  json::RecordReader r(*doc, "struct ExchangeResponse");
  ExchangeResponse out;
  r.req_string("token", out.token);
  json::Value user;
  // Unlike the account state, the exchange needs a user: a missing key skips this block and is
  // reported by the check on r below.
  if (r.req_value("user", user)) {
    auto u = read_user_record(user);  // a null fails here as a wrong kind
    if (!u) return std::unexpected(u.error());
    out.user = std::move(*u);
  }
  if (!r.ok()) return std::unexpected(*r.error());
  return out;
}

std::expected<StoredToken, std::string> read_stored_token(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  json::RecordReader r(*doc, "struct StoredToken");
  StoredToken out;
  r.req_string("token", out.token);
  if (!r.ok()) return std::unexpected(*r.error());
  return out;
}

json::Ordered auth_user_json(const AuthUser& u) {
  json::Ordered o = json::Ordered::object();
  // Keys come out in the order they are first assigned, so moving a line changes the written text.
  o["id"] = u.id;
  o["displayName"] = u.display_name;
  o["discordDisplayName"] = json::or_null(u.discord_display_name);
  o["steamId"] = json::or_null(u.steam_id);
  o["steamName"] = json::or_null(u.steam_name);
  // Written as a plain bool, never null, because read_user_record refuses a null here.
  o["steamVerified"] = u.steam_verified;
  o["avatarUrl"] = json::or_null(u.avatar_url);
  return o;
}

json::Ordered auth_state_json(const AuthState& s) {
  json::Ordered o = json::Ordered::object();
  o["loggedIn"] = s.logged_in;
  o["guildMember"] = s.guild_member;
  o["onKestrovaServer"] = s.on_kestrova_server;
  o["user"] = json::or_null(s.user, auth_user_json);
  o["error"] = json::or_null(s.error);
  return o;
}

std::string write_auth_state(const AuthState& s) { return json::write(auth_state_json(s)); }

std::string write_stored_token(const StoredToken& stored) {
  json::Ordered o = json::Ordered::object();
  // Must stay the key that read_stored_token asks for, or token files already saved stop loading.
  o["token"] = stored.token;
  return json::write(o);
}

}  // namespace vo::kestrova
