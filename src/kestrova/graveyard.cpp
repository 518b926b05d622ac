/*
 * Fetches the account's graveyard and sends revive or delete requests for one grave, handing the
 * platform's JSON back untouched. Both calls pass a transport error on unchanged and send each
 * received response through graveyard_answer, which parses the body first and looks at the status
 * second. No state is kept between calls.
 */
#include "src/kestrova/graveyard.h"

namespace vo::kestrova {

std::string answer_failure_text(const json::Value& value, std::string_view fallback) {
  if (value.is_object()) {
    const char* field = value.contains("message") ? "message" : value.contains("error") ? "error" : nullptr;
    // The field name is set only after contains found it, so this lookup on a const value cannot
    // meet a missing key.
    if (field != nullptr && value[field].is_string()) return value[field].get<std::string>();
  }
  return std::string(fallback);
}

namespace {

// Parses whatever the status; then a 2xx value is the answer and any other gives its text.
std::expected<json::Value, std::string> graveyard_answer(const PlatformResponse& res, std::string_view parse_prefix,
                                                         std::string_view fallback) {
  // Parsing before the status check means a failed request with an HTML body reports the parse
  // error, not the fallback text.
  auto value = json::parse(res.body);
  if (!value) return std::unexpected(std::string(parse_prefix) + value.error());
  if (!res.ok()) return std::unexpected(answer_failure_text(*value, fallback));
  return std::move(*value);
}

}  // namespace

std::expected<json::Value, std::string> fetch_graveyard(const PlatformHttp& http, std::string_view token,
                                                        bool history) {
  auto res = platform_get(http, history ? "/api/me/graveyard/history" : "/api/me/graveyard", token);
  if (!res) return std::unexpected(res.error());
  return graveyard_answer(*res, "graveyard parse: ", "graveyard request failed");
}

std::expected<json::Value, std::string> graveyard_action(const PlatformHttp& http, std::string_view token,
                                                         std::string_view action, std::string_view grave_id) {
  // The action becomes the last path segment as it stands, so this list also fixes which addresses
  // can be posted to.
  if (action != "revive" && action != "delete") return std::unexpected(std::string("unsupported graveyard action"));
  json::Ordered body = json::Ordered::object();
  body["graveId"] = std::string(grave_id);
  auto res = platform_post_json(http, "/api/me/graveyard/" + std::string(action), token, body);
  if (!res) return std::unexpected(res.error());
  return graveyard_answer(*res, "graveyard action parse: ", "graveyard action failed");
}

}  // namespace vo::kestrova
