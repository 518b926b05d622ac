#pragma once
// The account records the platform sends and the program keeps: the user, the account
// state, the answer of the code exchange and the content of the token file.
//
// Readers take the complete bytes of one document: exactly one JSON object with nothing
// but JSON whitespace around it. Keys are compared byte for byte (case included); unknown
// keys are skipped, a known key given twice fails even when the first value was null, a
// missing required key is named. The messages are the reader's own; callers report their
// failure in their own words.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/json.h"

namespace vo::kestrova {

struct AuthUser {
  std::string id;
  std::string display_name;
  std::optional<std::string> discord_display_name;
  std::optional<std::string> steam_id;
  std::optional<std::string> steam_name;
  bool steam_verified = false;  // absent reads false; null fails
  std::optional<std::string> avatar_url;
  bool operator==(const AuthUser&) const = default;
};

struct AuthState {
  bool logged_in = false;
  bool guild_member = false;
  bool on_kestrova_server = false;
  std::optional<AuthUser> user;
  std::optional<std::string> error;
  bool operator==(const AuthState&) const = default;
};

struct ExchangeResponse {
  std::string token;
  AuthUser user;  // required, null fails
};

struct StoredToken {
  std::string token;
};

// All three flags false, no user; `error` as given (a refused state carries one).
AuthState signed_out_state(std::optional<std::string> error = std::nullopt);

std::expected<AuthUser, std::string> read_auth_user(const json::Value& value);
std::expected<AuthState, std::string> read_auth_state(std::string_view text);
std::expected<ExchangeResponse, std::string> read_exchange_response(std::string_view text);
std::expected<StoredToken, std::string> read_stored_token(std::string_view text);

// Members in declared order, every member always written, absent values as null.
json::Ordered auth_user_json(const AuthUser& user);
json::Ordered auth_state_json(const AuthState& state);
std::string write_auth_state(const AuthState& state);
// The compact token file content: {"token":"..."}.
std::string write_stored_token(const StoredToken& stored);

}  // namespace vo::kestrova
